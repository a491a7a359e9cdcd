#include "server/LVMediaServerDelegate.h"

#include "server/DocumentFileFacts.h"

LVMediaServerDelegate::LVMediaServerDelegate(const char* url_root, const char* file_root)
    : PLT_FileMediaServerDelegate(url_root, file_root) {}

// The reading ahead of documents folders ends with the server (the file being
// read is finished first): nothing reads on while the program shuts down.
LVMediaServerDelegate::~LVMediaServerDelegate() { lv::DocumentFileFacts::shared().stopReadingAhead(); }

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
