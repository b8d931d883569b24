// Placeholder until this library has sources; delete when the first one lands.
