// The host test scene as a program: "ui_host_scene [--device D] [--headless]".
#include <cstdio>
#include <string>
#include <vector>

#include "HostScene.h"
#include "platform/ui/host/UIHost.h"

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    std::string error;
    auto options = lv::UIHostOptions::parse(args, &error);
    if (!options) {
        std::fprintf(stderr, "ui_host_scene: %s\n", error.c_str());
        return 2;
    }
    std::shared_ptr<lv::test::HostSceneController> scene;
    return lv::UIHost::run(*options, [&] { scene = lv::test::showHostScene(); });
}
