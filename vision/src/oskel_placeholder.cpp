// Keeps the source list non-empty until the vision operations land.
