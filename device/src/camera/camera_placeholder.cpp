// Keeps the camera source list non-empty until the camera services land.
