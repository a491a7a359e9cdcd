#pragma once
// An input stream over a photo-library asset's bytes, fetched when the stream
// is made: a photo's image data in memory, a video's file read from disk (so a
// large video needs no memory of its size). The photo library is given at
// most `timeout` (10 s) to answer; without an answer, or without bytes, every
// operation answers -1.
//
// Threads: made and used by one kit worker thread. The library's answer may
// come on another thread, also after the wait gave up or the stream is gone:
// the hand-over goes through a small shared state under its own lock, and a
// late answer only drops what it brought once the stream has been deleted.
#include <chrono>
#include <memory>

#include "platform/kit/NPT_InputStream.h"
#include "platform/media/PHAsset.h"
#include "platform/media/PHImageManager.h"

class NPT_PHAssetInputStream : public NPT_InputStream {
public:
    explicit NPT_PHAssetInputStream(const lv::PHAsset& asset,
                                    std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // Cancels a request still outstanding.
    ~NPT_PHAssetInputStream() override;
    NPT_PHAssetInputStream(const NPT_PHAssetInputStream&) = delete;
    NPT_PHAssetInputStream& operator=(const NPT_PHAssetInputStream&) = delete;

    NPT_Result Read(void* buffer, NPT_Size bytes_to_read, NPT_Size* bytes_read = nullptr) override;
    NPT_Result Seek(NPT_Position offset) override;
    NPT_Result Tell(NPT_Position& offset) override;
    NPT_Result GetSize(NPT_LargeSize& size) override;
    NPT_Result GetAvailable(NPT_LargeSize& available) override;

    // Whether the bytes arrived (else every operation answers -1).
    bool HasData();

    struct Shared;

private:
    NPT_InputStream* Inner();

    lv::PHAsset asset_;
    lv::PHImageRequestID requestID_ = lv::PHInvalidImageRequestID;
    std::shared_ptr<Shared> shared_;
};
