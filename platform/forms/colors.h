#pragma once
// Colour numbers: red, green and blue in the low three bytes (red lowest), or, with the
// top bit set, the index of a system colour in the low byte.
#include <QColor>
#include <cstdint>

namespace forms {

constexpr int32_t vbBlack = 0x000000;
constexpr int32_t vbRed = 0x0000FF;
constexpr int32_t vbGreen = 0x00FF00;
constexpr int32_t vbYellow = 0x00FFFF;
constexpr int32_t vbBlue = 0xFF0000;
constexpr int32_t vbMagenta = 0xFF00FF;
constexpr int32_t vbCyan = 0xFFFF00;
constexpr int32_t vbWhite = 0xFFFFFF;

// System colours (top bit set).
constexpr int32_t vbScrollBars = static_cast<int32_t>(0x80000000u);
constexpr int32_t vbActiveTitleBar = static_cast<int32_t>(0x80000002u);
constexpr int32_t vbMenuBar = static_cast<int32_t>(0x80000004u);
constexpr int32_t vbWindowBackground = static_cast<int32_t>(0x80000005u);
constexpr int32_t vbMenuText = static_cast<int32_t>(0x80000007u);
constexpr int32_t vbWindowText = static_cast<int32_t>(0x80000008u);
constexpr int32_t vbHighlight = static_cast<int32_t>(0x8000000Du);
constexpr int32_t vbHighlightText = static_cast<int32_t>(0x8000000Eu);
constexpr int32_t vbButtonFace = static_cast<int32_t>(0x8000000Fu);
constexpr int32_t vbButtonShadow = static_cast<int32_t>(0x80000010u);
constexpr int32_t vbGrayText = static_cast<int32_t>(0x80000011u);
constexpr int32_t vbButtonText = static_cast<int32_t>(0x80000012u);
constexpr int32_t vb3DHighlight = static_cast<int32_t>(0x80000014u);
constexpr int32_t vbInfoText = static_cast<int32_t>(0x80000017u);
constexpr int32_t vbInfoBackground = static_cast<int32_t>(0x80000018u);

// The colour a number stands for; system colours come from the application's palette.
QColor ColorFromNumber(int32_t number);
// The number of a colour (its alpha is dropped).
int32_t NumberFromColor(const QColor& color);
// RGB(r, g, b) as the run time builds it.
constexpr int32_t RGB(int r, int g, int b) { return (r & 0xFF) | ((g & 0xFF) << 8) | ((b & 0xFF) << 16); }

}  // namespace forms
