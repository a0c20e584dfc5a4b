#pragma once
// The service catalogue and the start-up loader.
//
// Service classes: a module that defines a service class makes it available with
// RegServiceClass (its stored class name, as in the sections' Class key, and a factory); a
// settings window with RegServiceForm (its window class name and a factory). The catalogue
// knows names and factories only: the composition root (shell/sr_ServiceClasses.cpp for the
// classes, gui/shell/mn_ServiceForms.cpp for the windows) registers them once at start. A
// class that is not registered is simply not offered, and a section naming it is skipped
// with a log line.
//
// The catalogue (ServiceTypeList) lists the service types the program knows, in a fixed order,
// with their display names, class names, settings-window class names and descriptions.
// CreateService makes a service of a catalogue class by name; LoadServices creates, links and
// starts the services of Marrowind.ini at start. Class names match without regard to case.
//
// The catalogue and the class table belong to the current application context (a child of its
// service framework), so a test's fresh context starts with neither.
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

class TService;
class IServiceForm;

/// Makes a new service; the service takes Services().NewServiceID and NewServiceFormClass.
using TServiceFactory = std::function<TService*()>;
/// Makes a new settings window (TService::MakeForm binds it to the service).
using TServiceFormMaker = std::function<IServiceForm*()>;

/// One catalogue entry.
struct TmkService {
    /// Display name of the type; also the initial name and type text of a new service.
    QString ClName;
    /// The description (two parts joined by "\r\n\r\n"), as shown with the English interface.
    QString Comment;
    /// The Russian description.
    QString CommentRus;
    /// Set by the add dialog while a service of this type that allows one instance exists.
    bool OnlyOne = false;
    /// The service class name ("TsrNetClientDM") and the settings-window class name.
    QString SClass;
    QString FClass;
};

class TServiceCatalog : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    /// The catalogue in registration order.
    std::vector<std::unique_ptr<TmkService>> ServiceTypeList;
    /// The Russian parts of the description being registered (see RusPart).
    QString RusText;

    struct TClass {
        QString Name;
        TServiceFactory Make;
        /// Why a service of the class cannot work on this system (Russian, as every shown
        /// text), empty when it can; unset: it can.
        std::function<QString()> NotHere;
    };
    /// Registered service classes by upper-case name.
    std::vector<TClass> Classes;
    struct TForm {
        QString Name;
        TServiceFormMaker Make;
    };
    /// Registered settings-window classes by upper-case name.
    std::vector<TForm> Forms;

Q_SIGNALS:
    /// A progress text for the main window's status label while services load.
    void StatusText(const QString& text);
    /// A service joined ServiceList (the services grid adds its row; select: make it current).
    void ServiceAdded(TService* service, bool select);
    /// Loading is done: the services grid selects its first row and refreshes its buttons.
    void ServicesLoaded();
};

/// The catalogue of the current application context (created on first use).
TServiceCatalog& ServiceCatalog();

/// Makes a service class available (a later registration of the same name replaces it).
void RegServiceClass(const QString& className, TServiceFactory make);
/// The factory of a class name, empty when the class is not registered.
TServiceFactory FindServiceClass(const QString& className);
/// Tells the catalogue why a registered class cannot work on this system (see TClass::NotHere).
void RegServiceNotHere(const QString& className, std::function<QString()> why);
/// Why a service of the class cannot work on this system (Russian), empty when it can or the
/// class says nothing.
QString ServiceNotHereText(const QString& className);
/// Makes a settings-window class available (a later registration of the same name replaces it).
void RegServiceForm(const QString& formClass, TServiceFormMaker make);
/// The factory of a window class name, empty when it is not registered.
TServiceFormMaker FindServiceForm(const QString& formClass);

/// Appends a Russian part of a description to the accumulator and returns it unchanged.
QString RusPart(const QString& part);
/// Appends a catalogue entry; CommentRus takes the accumulated Russian parts (or the
/// description when none were accumulated) and the accumulator is cleared.
void RegService(const QString& name, const QString& sClass, const QString& fClass, const QString& description);
/// Registers the program's service types (once per context). The classes are registered by
/// the composition root, not here.
void MakeServiceListCorp();

/// The catalogue class name of a service ("TSrRND"): the entry of its settings-window class,
/// else its C++ class name.
QString ServiceClassName(const TService* service);
/// The catalogue entry of a class name (a window class name selects its service), or null.
TmkService* FindServiceType(const QString& className);

/// Creates a service of a catalogue class. "frmQBase" and "TFRMQBASE" name TSrQBase (a window
/// class name selects its service). Returns null for a class of no catalogue type, a class not
/// registered, and a second service of a type that allows one (whose entry gets OnlyOne). The
/// caller takes ownership (Services().Add).
TService* CreateService(const QString& ClassName);
/// Creates a service with the next free ID (never 1, which belongs to the preset quote-server
/// client), adds it to ServiceList, and writes its Class, Name and ServiceType (name). Null when
/// nothing was created.
TService* AddNewService(const QString& className, const QString& name);

/// The start-up loader: registers the catalogue, creates the services of Marrowind.ini in the
/// order of [SlSort] (then by ID), creates the History Database when there is none (and, on a
/// settings file without services, the preset quote-server client as Service_1), links every
/// service to its sources and starts the AutoStart services, sources first. An argument "/NA"
/// (in any case) starts nothing.
void LoadServices(const QStringList& arguments);
/// Whether the command line asks that no service be started: "/NA" in any letter case anywhere
/// in an argument ("x/na", "/NA", "-/Na"). A work-folder argument ("/W:<folder>") is a path and
/// is not searched, so a folder such as "/home/nadia" does not stop the services.
bool NoAutoStartRequested(const QStringList& arguments);

/// The load order: the IDs of [SlSort] "0".."Count-1" whose section exists, without
/// duplicates, then every other "Service_<n>" section by ID. Counts are bounded.
std::vector<int> ServiceLoadOrder();

/// At most this many services are loaded, linked to at most this many sources each.
constexpr int MaxServiceCount = 10000;
constexpr int MaxClientCount = 1000;
