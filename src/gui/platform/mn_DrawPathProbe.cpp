/*
 * Reads the renderer name from a short-lived OpenGL context and lets ChooseDrawPath weigh it with
 * the RenderMode setting and QT_QUICK_BACKEND.
 */
#include "gui/platform/mn_DrawPathProbe.h"

#include "model/mn_FileOperations.h"
#include "model/mn_IniFiles.h"
#include "model/mn_MainKeys.h"

#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#ifdef MARROWIND_HAS_WEBENGINE
#include <QQuickWindow>
#include <QSGRendererInterface>
#endif
#include <exception>

std::optional<QString> ProbeGlRenderer()
{
#if QT_CONFIG(opengl)
    QOpenGLContext context;
    if (!context.create())
        return std::nullopt;
    QOffscreenSurface surface;
    surface.setFormat(context.format());
    surface.create();
    if (!surface.isValid() || !context.makeCurrent(&surface))
        return std::nullopt;
    // glGetString may return null; that gives an empty string, which differs from the nullopt of a
    // missing context.
    const auto* text = reinterpret_cast<const char*>(context.functions()->glGetString(GL_RENDERER));
    const QString renderer = text ? QString::fromLatin1(text) : QString();
    context.doneCurrent();
    return renderer;
#else
    return std::nullopt;
#endif
}

TDrawChoice ApplyDrawPath(const TIniFile& ini)
{
    TDrawChoice choice;
    try {
        // The probe is passed as a callable, so a context is made only if ChooseDrawPath calls it.
        choice = ChooseDrawPath(ReadMainInt(ini, QStringLiteral("RenderMode")),
            qEnvironmentVariable("QT_QUICK_BACKEND"), [] { return ProbeGlRenderer(); });
#ifdef MARROWIND_HAS_WEBENGINE
        // Qt requires the graphics API to be chosen before the first QQuickWindow is created.
        // Without Set, Qt's own choice stands.
        if (choice.Set) {
            QQuickWindow::setGraphicsApi(
                choice.Path == TDrawPath::Software ? QSGRendererInterface::Software : QSGRendererInterface::OpenGL);
        }
#endif
        AddMainLog(choice.LogLine, true, false);
    } catch (const std::exception& e) {
        LogError(QStringLiteral("ApplyDrawPath: ") + whatText(e));
    }
    return choice;
}
