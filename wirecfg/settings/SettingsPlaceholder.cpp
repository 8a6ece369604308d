// Keeps the library non-empty until the settings sources land.
