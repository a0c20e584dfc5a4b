#pragma once
// Taking the drawing path at start (see shell/mn_DrawPath.h): the OpenGL renderer is read from a
// context made on an offscreen surface, then the web view's scene graph is told which path to take.
#include "shell/mn_DrawPath.h"

class TIniFile;

/// The OpenGL renderer string of a context on an offscreen surface; nothing when no context can
/// be made or made current. Needs the application object.
std::optional<QString> ProbeGlRenderer();

/// Before the first window holding a web view: reads [Main] RenderMode from ini, probes the
/// renderer when the choice needs it, sets the path and writes the log line.
TDrawChoice ApplyDrawPath(const TIniFile& ini);
