#pragma once
// Whether see-through top-level windows (dimmed backdrops, rounded popups) show what lies under them. UI thread
// only.

// False on X11 without a compositing manager, where their transparent pixels come out black: such windows then
// paint a picture of what they cover, or square corners, instead.
bool windowsCanBeTranslucent();
