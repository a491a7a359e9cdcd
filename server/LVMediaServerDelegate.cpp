#include "server/LVMediaServerDelegate.h"

#include <malloc.h>

#include "library/LVMusicHelper.h"
#include "platform/foundation/RunLoop.h"
#include "server/DocumentFileFacts.h"

LVMediaServerDelegate::LVMediaServerDelegate(const char* url_root, const char* file_root)
    : PLT_FileMediaServerDelegate(url_root, file_root) {}

// The reading ahead of documents folders and songs ends with the server (the
// file being read is finished first): nothing reads on while the program
// shuts down.
LVMediaServerDelegate::~LVMediaServerDelegate()
{
    lv::RunLoop::main().cancelTarget(this);
    if (lv::LVMusicHelper* music = lv::LVMusicHelper::existingInstance()) music->stopReadingAhead();
    lv::DocumentFileFacts::shared().stopReadingAhead();
}

void LVMediaServerDelegate::NoteDocumentsBrowsed()
{
    auto& loop = lv::RunLoop::main();
    m_DocumentsBrowsedAt.store(loop.now().time_since_epoch().count(), std::memory_order_relaxed);
    if (!m_DropScheduled.exchange(true))
        loop.schedule(lv::Duration(m_DocumentsQuiet.load()), [this] { DropQuietDocuments(); }, this);
}

void LVMediaServerDelegate::DropQuietDocuments()
{
    auto& loop = lv::RunLoop::main();
    // Cleared before the last browse's time is read: a browse from here on
    // schedules a drop of its own.
    m_DropScheduled.store(false);
    const auto last = lv::TimePoint(lv::TimePoint::duration(m_DocumentsBrowsedAt.load(std::memory_order_relaxed)));
    const auto quiet = loop.now() - last;
    const lv::Duration wanted(m_DocumentsQuiet.load());
    if (quiet < wanted) {
        if (!m_DropScheduled.exchange(true))
            loop.schedule(wanted - quiet, [this] { DropQuietDocuments(); }, this);
        return;
    }
    const bool held = m_FileTexts.bytes() > 0;
    m_FileTexts.clear();
    m_FolderWatch.clear();
    // The texts lay in the server threads' heap: the pages go back now.
    if (held) malloc_trim(0);
}

NPT_Result LVMediaServerDelegate::GetFilePath(const char* object_id, NPT_String& file_path)
{
    if (!object_id) return NPT_ERROR_INVALID_PARAMETERS;
    NPT_String id(object_id);
    // Aliases some controllers use for the top folders.
    if (id == "4" || id == "13") id = "0/Music";
    else if (id == "15") id = "0/Videos";
    else if (id == "16") id = "0/Pictures";
    return PLT_FileMediaServerDelegate::GetFilePath(id, file_path);
}
