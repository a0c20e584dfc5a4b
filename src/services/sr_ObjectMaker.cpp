/*
 * Holds the state behind choosing a service type to add, and creates the chosen one. Fill builds
 * the item list from the catalogue and ends in Select, which derives the description, the warning
 * and the permission to add from the selected entry; Ok acts on that result. Fill has to run
 * first, and again once services were added or removed, because the OnlyOne marks come from the
 * ServiceList of that moment.
 */
#include "services/sr_ObjectMaker.h"

#include "model/mn_AppContext.h"
#include "model/mn_FileOperations.h"
#include "model/mn_ShownText.h"
#include "services/sr_Object.h"
#include "services/sr_ObjectTools.h"

namespace {

bool isPortalClient(const TmkService& e)
{
    return e.FClass.compare(QLatin1String("TfrmPortalClient"), Qt::CaseInsensitive) == 0
        || e.SClass.compare(QLatin1String("TsrPortalClient"), Qt::CaseInsensitive) == 0;
}

/// The English description: the first two parts of the comment, each through the dictionary.
QString englishDescription(const QString& comment)
{
    const QString sep = QStringLiteral("\r\n\r\n");
    const qsizetype at = comment.indexOf(sep);
    if (at < 0)
        return TrShown(comment);
    // With parts A, B and C the result is A and B, each translated, and C is dropped.
    QString second = comment.mid(at + sep.size());
    const qsizetype next = second.indexOf(sep);
    if (next >= 0)
        second.truncate(next);
    return TrShown(comment.left(at)) + sep + TrShown(second);
}

} // namespace

void TServiceMaker::Fill()
{
    try {
        MakeServiceListCorp();
        items_.clear();
        for (const auto& e : ServiceCatalog().ServiceTypeList) {
            // Recomputed from nothing on each fill, since CreateService may have set the mark for
            // a service that has gone since.
            e->OnlyOne = false;
            const QString key = e->SClass.toUpper();
            for (const TService* s : Services().ServiceList)
                if (s->OnlyOne && ServiceClassName(s).toUpper() == key) {
                    e->OnlyOne = true;
                    break;
                }
            if (FindServiceClass(e->SClass))
                items_.push_back({e->ClName, e.get()});
        }
        // A selection that still fits the list is kept by index, and Select runs again so its
        // texts follow the new marks.
        if (selected_ < 0 || selected_ >= int(items_.size()))
            Select(items_.empty() ? -1 : 0);
        else
            Select(selected_);
    } catch (const std::exception& e) {
        LogError(QStringLiteral("Show: ") + whatText(e));
    }
}

void TServiceMaker::Select(int index)
{
    selected_ = (index >= 0 && index < int(items_.size())) ? index : -1;
    description_.clear();
    warning_.clear();
    okEnabled_ = false;
    if (selected_ < 0)
        return;
    const TmkService& e = *items_[size_t(selected_)].Entry;
    description_ = AppContext().ProgramLang == 1 ? englishDescription(e.Comment) : e.CommentRus;
    // A type that cannot work on this system says so under its description.
    const QString notHere = ServiceNotHereText(e.SClass);
    // This text only informs: the type can still be added if the tests below allow it.
    if (!notHere.isEmpty())
        description_ += QStringLiteral("\r\n\r\n") + TrShown(notHere) + QStringLiteral(".");
    if (e.OnlyOne)
        warning_
            = TrShown(QStringLiteral("Только один сервис данного типа может быть установлен и он у Вас уже есть!"));
    else if (isPortalClient(e))
        warning_ = TrShown(QStringLiteral("Сервис добавляется автоматически."));
    else
        okEnabled_ = true;
}

TService* TServiceMaker::Ok()
{
    try {
        if (selected_ < 0 || !okEnabled_)
            return nullptr;
        const TItem& item = items_[size_t(selected_)];
        TService* s = AddNewService(item.Entry->SClass, item.Text);
        if (s)
            s->MakeForm();
        return s;
    } catch (const std::exception& e) {
        LogError(QStringLiteral("Ok: ") + whatText(e));
        return nullptr;
    }
}
