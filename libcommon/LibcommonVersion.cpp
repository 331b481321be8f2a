// Placeholder so the library has a translation unit until its areas land.
namespace Common { int libcommonVersion() { return 1; } }
