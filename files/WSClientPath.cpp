#include "files/WSClientPath.h"

#include "platform/webserver/HTTPConnection.h"

std::optional<std::string> WSClientPath::resolve(const std::string& root, const std::string& relative) {
    return HTTPConnection::joinInsideRoot(root, relative);
}
