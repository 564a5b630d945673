/*
 * Builds each scene's expected picture from fixed line and circle calls and pairs the canvas with
 * its captions. A picture starts from a blank canvas in colour 15, and shapes go on in scene
 * order, so a later one covers the pixels of an earlier one. The current colour carries over
 * between the drawing functions, and some shapes rely on what the call before them left, so
 * reordering calls can change colours as well as overlaps.
 */
#include "scenes.h"

namespace console::reference {
namespace {

const std::string kClosetRussian = "Для того чтобы удариться о шкаф нажмите пробел";
const std::string kClosetEnglish = "To be knocked about closet press space";
const std::string kBumpRussian = "Для выхода нажмите цифру 2";
const std::string kBumpEnglish = "Press 2 to exit";
const std::string kFarewell = "Пока!       Bye-bye!";

// The six hair arcs around a head centre, white inside to black outside.
void drawHair(Canvas& canvas, int xc, int yc, float from, float to) {
    // Radii 51 to 56 lie just outside the head's 50. Colour 0 still writes pixels, so the last arc
    // blacks out whatever was under it.
    const int colours[6] = {15, 7, 1, 8, 14, 0};
    for (int i = 0; i < 6; ++i) canvas.circle(xc, yc, static_cast<float>(51 + i), colours[i], from, to);
}

// Legs from the hips at y 370 down to the ground at y 420, left leg first.
void drawLegs(Canvas& canvas) {
    // Both legs share the hip pixels x 500 to 503 and end at 475 to 478 and 525 to 528. They take
    // the current colour, so callers set it first.
    for (int i = 0; i < 4; ++i) canvas.line(503 - i, 370, 478 - i, 420);
    for (int i = 0; i < 4; ++i) canvas.line(500 + i, 370, 525 + i, 420);
}

}  // namespace

void drawStandingFigure(Canvas& canvas, const FigureVariant& figure) {
    // With -1 the saw scenes get a head in 15, left by a new canvas or by drawSawBlade.
    if (figure.headColour != -1) canvas.setColour(figure.headColour);
    canvas.circle(500, 200, 50);
    canvas.setColour(14);
    canvas.line(500, 250, 500, 260);
    canvas.setColour(15);
    canvas.line(500, 260, 550, 310);
    canvas.line(500, 260, 450, 310);
    canvas.circle(450, 310, 5, 15, 2.0f, 6.0f);
    // An end before the start wraps through angle 0: at radius 5, 4.0 lies at position 21 and 0.0
    // at 0, so positions from 21 up and position 0 are drawn.
    canvas.circle(550, 310, 5, 15, 4.0f, 0.0f);
    canvas.setColour(11);
    for (int x = 497; x <= 503; ++x) canvas.line(x, 260, x, 370);
    canvas.setColour(15);
    drawLegs(canvas);
    // x 640 is one past the last column, and clipping brings it to 639. In the closet this line
    // would repaint the scenery's colour 8 ground in 15.
    if (figure.groundLine) canvas.line(0, 420, 640, 420);
    drawHair(canvas, 500, 200, 0.0f, 3.0f);
    canvas.circle(480, 180, 5);
    canvas.circle(520, 180, 5);
    const int tip = figure.noseRight ? 510 : 490;
    canvas.line(500, 190, tip, 205);
    canvas.line(500, 205, tip, 205);
    // Angles run counterclockwise, so 4 to 5 radians spans the lowest point, near 4.71. Passing
    // the colours keeps 15 current for the ears.
    canvas.circle(505, 205, 23, 12, 4.0f, 5.0f);
    canvas.circle(505, 205, 24, 4, 4.0f, 5.0f);
    canvas.circle(447, 200, static_cast<float>(figure.leftEarRadius));
    canvas.circle(552, 200, static_cast<float>(figure.rightEarRadius));
}

void drawSawBlade(Canvas& canvas, int bladeLeft) {
    canvas.setColour(13);
    for (int y = 129; y <= 131; ++y) canvas.line(bladeLeft, y, bladeLeft + 200, y);
    // drawTeeth sets no colour and relies on this 15.
    canvas.setColour(15);
}

void drawTeeth(Canvas& canvas, int firstCorner, int toothStep, int toothCount) {
    for (int k = 0; k < toothCount; ++k) {
        // A negative step walks leftward: from 640 with -20, the first tooth has corners 640 and
        // 620 and its tip at 630.
        const int near = firstCorner + k * toothStep;
        const int tip = near + toothStep / 2;
        const int far = near + toothStep;
        canvas.line(near, 130, tip, 150);
        canvas.line(far, 130, tip, 150);
    }
}

void drawClosetScenery(Canvas& canvas) {
    canvas.setColour(8);
    canvas.line(0, 420, 640, 420);
    canvas.setColour(15);
    canvas.line(620, 400, 620, 420);
    canvas.setColour(10);
    canvas.circle(610, 250, 3);
    canvas.setColour(14);
    canvas.line(605, 300, 640, 300);
    canvas.line(600, 400, 640, 400);
    canvas.line(600, 400, 600, 100);
    canvas.line(640, 100, 600, 100);
}

void drawBumpedFigure(Canvas& canvas) {
    canvas.setColour(7);
    canvas.circle(550, 200, 50);
    canvas.setColour(14);
    canvas.line(550, 250, 550, 260);
    canvas.setColour(15);
    canvas.line(550, 260, 570, 310);
    canvas.line(550, 260, 500, 310);
    canvas.circle(570, 310, 5, 15, 3.0f, 1.0f);
    canvas.circle(500, 310, 5, 15, 2.0f, 0.0f);
    // Unlike in the standing figure, the legs come before the body, so the body covers them where
    // they meet at the hips.
    drawLegs(canvas);
    canvas.setColour(11);
    for (int k = 0; k <= 6; ++k) canvas.line(547 + k, 260, 502 + k, 370);
    canvas.setColour(15);
    drawHair(canvas, 550, 200, 1.0f, 3.0f);
    canvas.line(525, 180, 535, 180);
    canvas.line(565, 180, 575, 180);
    canvas.line(550, 190, 560, 205);
    canvas.line(550, 205, 560, 205);
    canvas.setColour(12);
    canvas.line(540, 230, 565, 230);
    canvas.setColour(4);
    canvas.line(540, 231, 565, 231);
    canvas.setColour(15);
    canvas.circle(497, 200, 3);
}

Picture sawStartPicture() {
    Picture picture{{}, {kSawRussian, kSawEnglish}};
    drawStandingFigure(picture.canvas, kSawFigureNoseRight);
    return picture;
}

Picture sawFrame(int frame) {
    // Blade, teeth and figure per frame, and the order the three are drawn in.
    struct Frame {
        int bladeLeft, firstCorner, toothStep, toothCount;
        bool russianFirst;
        const FigureVariant* figure;
        const char* order;  // b blade, t teeth, f figure
    };
    // Each order has b before t, since the teeth overlap the blade's rows 130 and 131. Where f
    // stands decides whether hair or teeth win around y 144 to 150.
    static const Frame kFrames[4] = {
        {400, 410, +20, 9, true, &kSawFigureNoseLeft, "btf"},
        {440, 640, -20, 10, true, &kSawFigureNoseLeft, "bft"},
        {400, 600, -20, 10, false, &kSawFigureNoseRight, "btf"},
        {350, 350, +20, 10, false, &kSawFigureNoseRight, "fbt"},
    };
    // Frames count from 1 and the range is not checked here, so callers must pass 1 to 4.
    const Frame& f = kFrames[frame - 1];
    Picture picture;
    picture.captions = f.russianFirst ? std::vector{kSawRussian, kSawEnglish} : std::vector{kSawEnglish, kSawRussian};
    for (const char* step = f.order; *step != '\0'; ++step) {
        if (*step == 'b') drawSawBlade(picture.canvas, f.bladeLeft);
        if (*step == 't') drawTeeth(picture.canvas, f.firstCorner, f.toothStep, f.toothCount);
        if (*step == 'f') drawStandingFigure(picture.canvas, *f.figure);
    }
    return picture;
}

Picture closetStandingFrame() {
    Picture picture{{}, {kClosetRussian, kClosetEnglish}};
    drawClosetScenery(picture.canvas);
    drawStandingFigure(picture.canvas, kClosetFigure);
    picture.canvas.setColour(15);
    return picture;
}

Picture closetBumpFrame() {
    Picture picture{{}, {kBumpRussian, kBumpEnglish}};
    drawClosetScenery(picture.canvas);
    drawBumpedFigure(picture.canvas);
    picture.canvas.setColour(15);
    return picture;
}

Picture closetCaptionScreen() { return {{}, {kClosetRussian, kClosetEnglish}}; }

Picture closetFarewell() { return {{}, {kFarewell}}; }

}  // namespace console::reference
