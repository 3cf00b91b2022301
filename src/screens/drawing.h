// How the window draws. Without a GPU, Qt Quick's OpenGL path runs on
// Mesa's llvmpipe, which maps LLVM (about 60 MB resident) and draws a
// phone's screens slower than Qt Quick's own software renderer; so the
// window draws in software unless the machine has a GPU or the owner
// chose a renderer. Pure functions, any thread.
#pragma once

#include <string>

namespace lumenvale::Drawing {

// software tells whether to draw in software: nobody chose a backend
// (`quickBackend`, `rhiBackend`: QT_QUICK_BACKEND and QSG_RHI_BACKEND,
// null or empty when unset) and there is no GPU to draw with.
bool software(const char* quickBackend, const char* rhiBackend, bool gpu);

// gpuIn tells whether `folder` (the DRM folder, /dev/dri) holds a render
// node, "renderD128" and on.
bool gpuIn(const std::string& folder);

}  // namespace lumenvale::Drawing
