// The closet beside the figure, and the figure thrown against it.
#pragma once

namespace closetscene {

// The dark grey ground and the yellow closet at the right edge; leaves colour 14.
void drawClosetScenery();

// The figure leaning against the closet, head on its side; leaves colour 15.
void drawBumpedFigure();

}  // namespace closetscene
