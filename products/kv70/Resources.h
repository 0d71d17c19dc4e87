#pragma once

#include <cstdint>
#include <string>

namespace Qaln::APP {

/** KV 70's editor resources, the project's own: the maps, fonts, forms, the menus' picture and the texts
    (tools/MakeKV70Resources writes them into src/KV70Resources.cpp, committed, and the font faces into a
    source of the build). */
namespace resources {
inline constexpr std::int32_t kEditorMaps = 1;    // the form manager's picture and font maps
inline constexpr std::int32_t kAboutMaps = 10000; // the about screen's maps
inline constexpr std::int32_t kAboutForm = 10000;
inline constexpr std::int32_t kAboutTitleFont = 10008;
inline constexpr std::int32_t kAboutTextFont = 10009;
inline constexpr std::int32_t kAboutText = 10037;   // "TEXT", UTF-8
inline constexpr std::int32_t kCreditsText = 10038; // "TEXT", UTF-8
inline constexpr std::int32_t kWebAddress = 10039;  // "TEXT", ASCII
inline constexpr std::int32_t kTextFace = 1;        // "TTFD"
inline constexpr std::int32_t kBoldFace = 2;        // "TTFD"

// The about form's controls.
inline constexpr std::int32_t kCreditsField = 1;
inline constexpr std::int32_t kCloseSwitch = 3;
inline constexpr std::int32_t kProcessorLabel = 9;
inline constexpr std::int32_t kVersionLabel = 13;
inline constexpr std::int32_t kAboutTextLabel = 14;
} // namespace resources

/** Registers the records and pictures of src/KV70Resources.cpp as the module's; false when one was already
    there. */
bool registerResources(std::uintptr_t module);
/** Registers the font faces the build embeds as the module's. */
bool registerFaces(std::uintptr_t module);
/** A "TEXT" resource of the module as UTF-8; empty when there is none. */
std::string textResource(std::int32_t id);

} // namespace Qaln::APP
