#pragma once
// The icon of the devices this program hosts: a 48 x 48 PNG, 8-bit RGBA.
constexpr unsigned int PLT_LUMIVO_ICON_SIZE = 3674;
extern const unsigned char PLT_LumivoIconPng[PLT_LUMIVO_ICON_SIZE];
