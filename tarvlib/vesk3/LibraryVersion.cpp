// Placeholder until the library's first sources land.
namespace tarvlib::vesk3 { int LibraryVersion() { return 1; } }
