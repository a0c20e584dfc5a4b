/*
 * Gives windows their language and font as they are made and lets both be changed while the
 * program runs. PrepareWindow translates a window and sets the font with a mark on it, by which
 * ApplyMainFontToWindows finds it again. InstallQtLanguage handles Qt's own texts with a
 * translator and date names with an application-wide event filter.
 */
#include "gui/shell/mn_WindowLang.h"

#include "gui/services/fm_Object.h"
#include "gui/shell/mn_Translator.h"
#include "model/mn_AppContext.h"
#include "model/mn_FileOperations.h"

#include <QApplication>
#include <QCalendarWidget>
#include <QDateTimeEdit>
#include <QEvent>
#include <QLibraryInfo>
#include <QLocale>
#include <QPointer>
#include <QTranslator>
#include <QWidget>
#include <algorithm>
#include <exception>

namespace {
constexpr const char* kMainFontMark = "marrowindMainFont";

/// Gives every date field and calendar the interface language's names of months and days as it
/// is first polished; numbers elsewhere keep the C locale the program sets at start.
class TDateLocaleFilter : public QObject {
public:
    explicit TDateLocaleFilter(QObject* parent)
        : QObject(parent)
    {
    }
    QLocale Locale = QLocale::c();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // The filter sees the events of every object in the program, so the cheap type test comes
        // first. Widgets already polished keep the locale they have when Locale changes.
        if (event->type() == QEvent::Polish) {
            if (auto* w = qobject_cast<QWidget*>(watched))
                if (qobject_cast<QCalendarWidget*>(w) || qobject_cast<QDateTimeEdit*>(w))
                    w->setLocale(Locale);
        }
        // False lets the widget go on to handle the event itself.
        return false;
    }
};

// Both objects belong to the application; these pointers turn null when it deletes them.
QPointer<QTranslator> g_qtTranslator;
QPointer<TDateLocaleFilter> g_dateFilter;
} // namespace

QFont ProgramMainFont()
{
    QFont font;
    if (HasAppContext()) {
        const TAppContext& ctx = AppContext();
        font.setFamily(ctx.MainFont);
        // Qt refuses a point size of 0 or less, so a missing or zero setting gives 6.
        font.setPointSize(std::max(6, ctx.MainFontSize));
    }
    return font;
}

void ApplyMainFont(QWidget* window)
{
    if (!window || !HasAppContext())
        return;
    window->setFont(ProgramMainFont());
    window->setProperty(kMainFontMark, true);
}

void PrepareWindow(QWidget* window)
{
    if (!window || !HasAppContext())
        return;
    // The texts are written in Russian, so only language 1, English, needs the dictionary.
    if (AppContext().ProgramLang == 1)
        IvTrans(window);
    ApplyMainFont(window);
}

void ApplyMainFontToWindows()
{
    const QFont font = ProgramMainFont();
    // allWidgets also lists hidden and child widgets, so the mark decides which ones change.
    for (QWidget* w : QApplication::allWidgets())
        if (w->property(kMainFontMark).toBool()) {
            w->setFont(font);
            if (auto* form = qobject_cast<TfrmObject*>(w))
                form->FontRefresh();
        }
}

bool InstallQtLanguage(int lang)
{
    auto* app = QCoreApplication::instance();
    if (!app)
        return false;
    if (g_qtTranslator) {
        QCoreApplication::removeTranslator(g_qtTranslator);
        delete g_qtTranslator;
    }
    if (!g_dateFilter) {
        g_dateFilter = new TDateLocaleFilter(app);
        app->installEventFilter(g_dateFilter);
    }
    // Set before the translation file is looked for, so dates follow the language even when
    // loading fails. The C locale has English names.
    g_dateFilter->Locale = lang == 1 ? QLocale::c() : QLocale(QLocale::Russian, QLocale::Russia);
    if (lang == 1)
        return true;
    auto* translator = new QTranslator(app);
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    if (!translator->load(QLocale(QLocale::Russian), QStringLiteral("qtbase"), QStringLiteral("_"), folder)) {
        delete translator;
        AddMainLog(QStringLiteral("Переводы Qt (qtbase_ru.qm) не найдены в %1; стандартные окна Qt остаются "
                                  "на английском")
                       .arg(folder));
        return false;
    }
    QCoreApplication::installTranslator(translator);
    g_qtTranslator = translator;
    return true;
}
