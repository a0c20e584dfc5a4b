/*
 * Decides between OpenGL and software drawing and words the log line that explains the choice. The
 * sources are asked in a fixed order, and the first that decides ends the search: RenderMode, then
 * QT_QUICK_BACKEND, then the probed renderer name, so the probe does not run when a setting has
 * already decided.
 */
#include "shell/mn_DrawPath.h"
#include "model/mn_ShownText.h"

namespace {
// Renderer names of the software OpenGL implementations (Mesa's, Windows', Chrome's).
const char* const kSoftwareRenderers[] = {"llvmpipe", "softpipe", "swrast", "software rasterizer", "swr (",
    "swiftshader", "microsoft basic render driver", "gdi generic", "lavapipe"};

QString line(const QString& path, const QString& why)
{
    return TrShown(QStringLiteral("Отрисовка окон: %1 (%2)")).arg(path, why);
}
} // namespace

bool IsSoftwareGlRenderer(const QString& renderer)
{
    // The names in the table must be lower case, since they are searched for as substrings of the
    // lowered string.
    const QString r = renderer.toLower();
    for (const char* name : kSoftwareRenderers) {
        if (r.contains(QLatin1String(name)))
            return true;
    }
    return false;
}

TDrawChoice ChooseDrawPath(
    int renderMode, const QString& quickBackend, const std::function<std::optional<QString>()>& probeRenderer)
{
    const QString opengl = QStringLiteral("OpenGL");
    const QString software = TrShown(QStringLiteral("программная"));
    if (renderMode == rmOpenGL)
        return {TDrawPath::OpenGL, true, line(opengl, QStringLiteral("[Main] RenderMode=1"))};
    if (renderMode == rmSoftware)
        return {TDrawPath::Software, true, line(software, QStringLiteral("[Main] RenderMode=2"))};
    const QString backend = quickBackend.trimmed();
    if (!backend.isEmpty()) {
        // Any backend other than "software" counts as the OpenGL path.
        const bool soft = backend.compare(QLatin1String("software"), Qt::CaseInsensitive) == 0;
        return {soft ? TDrawPath::Software : TDrawPath::OpenGL, false,
            line(soft ? software : backend, QStringLiteral("QT_QUICK_BACKEND=") + backend)};
    }
    // An empty probe function counts like a failed probe and gives software drawing.
    const std::optional<QString> renderer = probeRenderer ? probeRenderer() : std::nullopt;
    if (!renderer)
        return {TDrawPath::Software, true, line(software, TrShown(QStringLiteral("OpenGL недоступен")))};
    // An empty name matches no software renderer, so it chooses OpenGL and is logged as "?".
    const QString name = renderer->simplified().left(200);
    if (IsSoftwareGlRenderer(name))
        return {TDrawPath::Software, true,
            line(software, TrShown(QStringLiteral("OpenGL без ускорения")) + QStringLiteral(": ") + name)};
    return {TDrawPath::OpenGL, true, line(opengl, name.isEmpty() ? QStringLiteral("?") : name)};
}
