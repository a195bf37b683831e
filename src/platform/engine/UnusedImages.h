#pragma once
// Releasing the images nothing holds any more: every texture and every sprite sheet's frames
// that no widget of the running scene shows (buttons, image views, check boxes, panel
// backgrounds, loading bars) go from the caches. A later load records them again.
namespace lk::engine {

class Director;

// Returns how many textures and sheets were released.
int removeUnusedImages(Director& director);

}  // namespace lk::engine
