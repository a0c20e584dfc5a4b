#pragma once
// How the windows are drawn: through OpenGL (the web view's scene and every window holding it
// composed on the graphics card) or in software (the web view drawn into an image, the windows
// painted as plain widgets). OpenGL pays only with a graphics card: with a software OpenGL
// renderer (llvmpipe, softpipe, ... on a virtual machine, a remote desktop or a virtual display)
// every repaint of any widget becomes a software draw of the whole window. The choice is taken
// once at start, before the first window; [Main] RenderMode forces either path.
#include <QString>
#include <functional>
#include <optional>

enum class TDrawPath { OpenGL, Software };

/// [Main] RenderMode: 0 chosen by the OpenGL renderer, 1 always OpenGL, 2 always software.
enum TRenderMode { rmAuto = 0, rmOpenGL = 1, rmSoftware = 2 };

struct TDrawChoice {
    TDrawPath Path = TDrawPath::OpenGL;
    /// False when the path is left to the environment (QT_QUICK_BACKEND set by the user).
    bool Set = true;
    /// The log line that says which path was taken and why.
    QString LogLine;
};

/// True for the renderer string of an OpenGL that draws on the processor.
bool IsSoftwareGlRenderer(const QString& renderer);

/// renderMode: [Main] RenderMode (anything else counts as automatic). quickBackend: the
/// environment's QT_QUICK_BACKEND. probeRenderer: asked only when the choice needs it; the
/// OpenGL renderer string, or nothing when no OpenGL context could be made.
TDrawChoice ChooseDrawPath(
    int renderMode, const QString& quickBackend, const std::function<std::optional<QString>()>& probeRenderer);
