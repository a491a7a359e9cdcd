/*
 * Exercises the stream helpers that must work over any source, then a file stream on a real
 * temporary file. Load, ReadFully and Skip are run against a stream that gives short reads, can't
 * seek and doesn't know its size, and against a memory stream that can. The file test covers size,
 * seeking, end of file and the error codes for paths that can't be opened.
 */
#include "platform/kit/NPT_File.h"
#include "platform/kit/NPT_FileInputStream.h"
#include "platform/kit/NPT_MemoryStream.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

// Hands out at most `chunk` bytes per Read and cannot seek, like a network relay.
class TrickleStream : public NPT_InputStream {
public:
    // The last argument is what Read returns once the data is used up, so a test can let the
    // stream end normally or break off.
    TrickleStream(std::string data, NPT_Size chunk, NPT_Result end = NPT_ERROR_EOS)
        : m_Data(std::move(data)), m_Chunk(chunk), m_End(end) {}
    NPT_Result Read(void* buffer, NPT_Size n, NPT_Size* got) override
    {
        // The count is set to 0 before anything else, so it is valid on the end path too. Callers
        // may pass null for it.
        if (got) *got = 0;
        if (m_Pos >= m_Data.size()) return m_End;
        // The smallest of the wanted size, the chunk and the rest. With 50000 bytes and a chunk of
        // 7 that makes 7142 full reads and one of 6.
        NPT_Size k = std::min<NPT_Size>({n, m_Chunk, NPT_Size(m_Data.size() - m_Pos)});
        memcpy(buffer, m_Data.data() + m_Pos, k);
        m_Pos += k;
        if (got) *got = k;
        return NPT_SUCCESS;
    }
    NPT_Result Seek(NPT_Position) override { return NPT_ERROR_NOT_SUPPORTED; }
    NPT_Result Tell(NPT_Position& p) override { p = m_Pos; return NPT_SUCCESS; }
    // A size of 0 with success means unknown, so Load has to read until the end instead of
    // trusting it.
    NPT_Result GetSize(NPT_LargeSize& s) override { s = 0; return NPT_SUCCESS; }  // unknown
    NPT_Result GetAvailable(NPT_LargeSize& a) override { a = 0; return NPT_SUCCESS; }

private:
    std::string m_Data;
    NPT_Size m_Chunk;
    NPT_Result m_End;
    size_t m_Pos = 0;
};

TEST(Stream, LoadReadFullyAndSkipOverShortReads)
{
    std::string data;
    for (int i = 0; i < 50000; ++i) data += char('a' + i % 26);

    TrickleStream load(data, 7);
    std::vector<NPT_Byte> all;
    ASSERT_EQ(load.Load(all), NPT_SUCCESS);
    EXPECT_EQ(std::string(all.begin(), all.end()), data);

    // The limit: exactly at it succeeds, one byte more fails.
    TrickleStream exact(data, 1000);
    EXPECT_EQ(exact.Load(all, 50000), NPT_SUCCESS);
    TrickleStream over(data, 1000);
    EXPECT_EQ(over.Load(all, 49999), NPT_ERROR_BODY_TOO_LARGE);
    // This stream knows its size, unlike the trickling ones, and must give the same error when
    // over the limit.
    NPT_MemoryStream known(data);
    EXPECT_EQ(known.Load(all, 100), NPT_ERROR_BODY_TOO_LARGE);

    // A read failure is not the end of the stream.
    TrickleStream failing("abc", 2, NPT_ERROR_READ_FAILED);
    EXPECT_EQ(failing.Load(all), NPT_ERROR_READ_FAILED);

    // This stream keeps its position through the next checks: 10 bytes are read in steps of 3,
    // 2600 are skipped, so the next read starts at 2610.
    TrickleStream full(data, 3);
    char buf[10];
    NPT_Size got = 0;
    ASSERT_EQ(full.ReadFully(buf, 10, &got), NPT_SUCCESS);
    EXPECT_EQ(got, 10u);
    EXPECT_EQ(std::string(buf, 10), data.substr(0, 10));
    // Skip on a stream that cannot seek reads and drops.
    ASSERT_EQ(full.Skip(26 * 100), NPT_SUCCESS);
    ASSERT_EQ(full.ReadFully(buf, 3, &got), NPT_SUCCESS);
    EXPECT_EQ(std::string(buf, 3), data.substr(2610, 3));
    // Only 47387 bytes are left, so the skip runs into the end.
    EXPECT_EQ(full.Skip(1000000), NPT_ERROR_EOS);

    TrickleStream shortie("abcd", 3);
    // Reaching the end too early is an error, yet the count and buffer still tell what arrived.
    EXPECT_EQ(shortie.ReadFully(buf, 10, &got), NPT_ERROR_EOS);
    EXPECT_EQ(got, 4u);
    EXPECT_EQ(std::string(buf, 4), "abcd");

    // Skip on a seekable stream moves the position.
    NPT_MemoryStream memory(data);
    ASSERT_EQ(memory.Skip(100), NPT_SUCCESS);
    NPT_Position pos = 0;
    memory.Tell(pos);
    EXPECT_EQ(pos, 100u);
}

TEST(Stream, FileStreamReadsSeeksAndReportsItsSize)
{
    // mkdtemp writes the final name into this array, so it can't be a string literal pointer.
    char dir[] = "/tmp/lumivo-stream-XXXXXX";
    ASSERT_TRUE(mkdtemp(dir));
    std::string path = std::string(dir) + "/data.bin";
    std::string data(10000, '\0');
    // The conversion to char wraps, so every byte value occurs, including NUL and those above 127.
    for (size_t i = 0; i < data.size(); ++i) data[i] = char(i * 7);
    // The temporary stream is destroyed at the end of this statement, which writes out and closes
    // the file before its size is asked.
    std::ofstream(path, std::ios::binary) << data;

    NPT_FileInfo info;
    ASSERT_EQ(NPT_File::GetInfo(path.c_str(), info), NPT_SUCCESS);
    EXPECT_EQ(info.m_Type, NPT_FileInfo::FILE_TYPE_REGULAR);
    EXPECT_EQ(info.m_Size, 10000u);
    EXPECT_GT(info.m_ModificationTime.ToSeconds(), 1600000000);

    NPT_InputStreamReference stream;
    ASSERT_EQ(NPT_File::OpenInputStream(path.c_str(), stream), NPT_SUCCESS);
    NPT_LargeSize size = 0, available = 0;
    ASSERT_EQ(stream->GetSize(size), NPT_SUCCESS);
    EXPECT_EQ(size, 10000u);
    ASSERT_EQ(stream->Seek(9990), NPT_SUCCESS);
    stream->GetAvailable(available);
    EXPECT_EQ(available, 10u);
    char buf[64];
    NPT_Size got = 0;
    // A read that gets fewer bytes than asked still succeeds. The end is reported only by the next
    // read, with a count of 0.
    ASSERT_EQ(stream->Read(buf, sizeof buf, &got), NPT_SUCCESS);
    EXPECT_EQ(got, 10u);
    EXPECT_EQ(std::string(buf, got), data.substr(9990));
    EXPECT_EQ(stream->Read(buf, sizeof buf, &got), NPT_ERROR_EOS);
    EXPECT_EQ(got, 0u);
    // Past the end: Seek succeeds, reading ends at once.
    ASSERT_EQ(stream->Seek(20000), NPT_SUCCESS);
    // At 20000 in a file of 10000 the rest must be 0, not a negative difference wrapped to a huge
    // number.
    stream->GetAvailable(available);
    EXPECT_EQ(available, 0u);
    EXPECT_EQ(stream->Read(buf, 1, &got), NPT_ERROR_EOS);
    std::vector<NPT_Byte> all;
    ASSERT_EQ(stream->Seek(0), NPT_SUCCESS);
    ASSERT_EQ(stream->Load(all), NPT_SUCCESS);
    EXPECT_EQ(std::string(all.begin(), all.end()), data);

    // A missing path and a directory give different errors, and a failed open must leave the
    // reference null.
    NPT_InputStreamReference none;
    EXPECT_EQ(NPT_File::OpenInputStream((std::string(dir) + "/missing").c_str(), none), NPT_ERROR_NO_SUCH_ITEM);
    EXPECT_EQ(NPT_File::OpenInputStream(dir, none), NPT_ERROR_PERMISSION_DENIED);
    EXPECT_TRUE(none.IsNull());
    EXPECT_EQ(NPT_File::GetInfo((std::string(dir) + "/missing").c_str(), info), NPT_ERROR_NO_SUCH_ITEM);

    // Lets go of the stream before the file is removed. The file has to go first, since rmdir
    // works only on an empty directory.
    stream.Clear();
    unlink(path.c_str());
    rmdir(dir);
}

} // namespace
