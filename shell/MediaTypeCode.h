#pragma once
// The kinds of media the application tells apart; the values are persisted
// and passed between subsystems as numbers.
namespace lv {

using MediaTypeCode = unsigned;

namespace MediaType {
constexpr MediaTypeCode None = 0;  // a folder or container
constexpr MediaTypeCode Photo = 1;
constexpr MediaTypeCode Video = 2;
constexpr MediaTypeCode Music = 3;
constexpr MediaTypeCode All = 4;
constexpr MediaTypeCode Files = 5;
constexpr MediaTypeCode Playlist = 6;
constexpr MediaTypeCode Asset = 7;  // a photo-library item
constexpr MediaTypeCode Online = 11;
} // namespace MediaType

} // namespace lv
