#pragma once
// The composition root of the services: registers every service class (through
// RegisterServiceClasses, shell/sr_ServiceClasses.h) and every settings window, and installs
// the window factory in the services' context. A new service type adds its class line to
// shell/sr_ServiceClasses.cpp and, when it has its own settings window, one RegServiceForm line
// to InstallServiceForms; everything else lives in its own folders.

/// Registers the service classes and their settings windows in the current context, and
/// installs the factory TService::MakeForm uses (a window class that is not registered gets
/// the base settings window).
void InstallServiceForms();
