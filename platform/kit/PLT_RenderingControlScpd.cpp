/*
 * Declares the actions and state variables of the hosted rendering control service as two tables,
 * which PLT_ScpdBuilder turns into XML. Each argument's last field names a variable of the second
 * table; the builder does not check this, so a new action needs its variable added there too.
 */
#include "platform/kit/PLT_MediaServiceScpds.h"
#include "platform/kit/PLT_ScpdBuilder.h"

namespace {
// Shared by the actions below. Both are constant-initialized from literals, so they are ready even
// if another file's static initializer asks for the description.
const PLT_ScpdArgument kInstance{"InstanceID", true, "A_ARG_TYPE_InstanceID"};
const PLT_ScpdArgument kChannel{"Channel", true, "A_ARG_TYPE_Channel"};
}

const std::string& PLT_MediaServiceScpds::RenderingControl() {
    // Built on the first call and kept, so the returned reference stays valid. Fields are
    // positional: the {} in "Volume" holds the place of the allowed values, so "0", "100" and "1"
    // become minimum, maximum and step.
    static const std::string scpd = PLT_ScpdBuilder::Build(
        {
            {"ListPresets", {kInstance, {"CurrentPresetNameList", false, "PresetNameList"}}},
            {"SelectPreset", {kInstance, {"PresetName", true, "A_ARG_TYPE_PresetName"}}},
            {"GetMute", {kInstance, kChannel, {"CurrentMute", false, "Mute"}}},
            {"SetMute", {kInstance, kChannel, {"DesiredMute", true, "Mute"}}},
            {"GetVolume", {kInstance, kChannel, {"CurrentVolume", false, "Volume"}}},
            {"SetVolume", {kInstance, kChannel, {"DesiredVolume", true, "Volume"}}},
            {"GetVolumeDB", {kInstance, kChannel, {"CurrentVolume", false, "VolumeDB"}}},
            {"SetVolumeDB", {kInstance, kChannel, {"DesiredVolume", true, "VolumeDB"}}},
            {"GetVolumeDBRange",
             {kInstance, kChannel, {"MinValue", false, "VolumeDB"}, {"MaxValue", false, "VolumeDB"}}},
        },
        {
            {"LastChange", "string", true, ""},
            {"PresetNameList", "string", false, "FactoryDefaults"},
            {"Mute", "boolean", false, "0"},
            {"Volume", "ui2", false, "100", {}, "0", "100", "1"},
            {"VolumeDB", "i2", false, "0", {}, "-32767", "32767"},
            {"A_ARG_TYPE_Channel", "string", false, nullptr, {"Master"}},
            {"A_ARG_TYPE_InstanceID", "ui4"},
            {"A_ARG_TYPE_PresetName", "string", false, nullptr, {"FactoryDefaults"}},
        });
    return scpd;
}
