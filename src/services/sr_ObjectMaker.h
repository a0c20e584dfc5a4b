#pragma once
// The logic of the add-service dialog "Установка нового сервиса": the list of service types,
// the description and warning of the selected type, whether "&Ok" is allowed, and the creation
// of the chosen service. The dialog window (gui/services/sr_ObjectMaker.h) shows this state and
// forwards the user's choices.
#include <QString>
#include <vector>

struct TmkService;
class TService;

class TServiceMaker {
public:
    struct TItem {
        QString Text;
        TmkService* Entry = nullptr;
    };

    /// FormShow: lists every catalogue type whose class is registered (the type as object), marks
    /// the types that allow one service and have it, and selects the first item when none is.
    void Fill();
    const std::vector<TItem>& Items() const { return items_; }
    /// SListClick: selects an item (-1: none) and recomputes the description and warning.
    void Select(int index);
    int Selected() const { return selected_; }
    /// The selected type's description in the interface language.
    const QString& Description() const { return description_; }
    /// The warning shown under the description ("" when the type can be added).
    const QString& Warning() const { return warning_; }
    bool OkEnabled() const { return okEnabled_; }
    /// cmdOkClick: creates a service of the selected type named by the item's text and adds it
    /// to the services; returns it (null when nothing was created). The caller shows its
    /// settings window (TService::MakeForm has made it) and closes the dialog.
    TService* Ok();

private:
    std::vector<TItem> items_;
    int selected_ = -1;
    QString description_;
    QString warning_;
    bool okEnabled_ = false;
};
