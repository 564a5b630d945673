// The scenes' drawings written out once more, call for call, on the reference canvas:
// the standing figure and its variants, the saw, the closet and the bumped figure, and
// the finished screens of both scene programs.
#pragma once

#include <string>

#include "reference_screen.h"

namespace console::reference {

struct FigureVariant {
    bool noseRight = true;
    int headColour = -1;  // -1: the head in the colour already current
    int leftEarRadius = 2;
    int rightEarRadius = 4;
    bool groundLine = true;
};

inline constexpr FigureVariant kSawFigureNoseRight{true, -1, 2, 4, true};
inline constexpr FigureVariant kSawFigureNoseLeft{false, -1, 2, 4, true};
inline constexpr FigureVariant kClosetFigure{true, 7, 3, 2, false};

void drawStandingFigure(Canvas& canvas, const FigureVariant& figure);
void drawSawBlade(Canvas& canvas, int bladeLeft);
void drawTeeth(Canvas& canvas, int firstCorner, int toothStep, int toothCount);
void drawClosetScenery(Canvas& canvas);
void drawBumpedFigure(Canvas& canvas);

// The saw scene's captions.
inline const std::string kSawRussian = "Нажмите пробел";
inline const std::string kSawEnglish = "Press space!";

// The saw scene: the start picture, and Frame 1 to Frame 4 (frame 1..4).
Picture sawStartPicture();
Picture sawFrame(int frame);

// The closet scene: the caption screen with the figure at rest beside the closet, the
// bump frame, the caption screen before any figure is drawn, the farewell screen.
Picture closetStandingFrame();
Picture closetBumpFrame();
Picture closetCaptionScreen();
Picture closetFarewell();

}  // namespace console::reference
