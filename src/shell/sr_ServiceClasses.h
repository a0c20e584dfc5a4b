#pragma once
// The program's service classes: the core half of the composition root. A module that brings
// a service class adds one RegServiceClass line here (its class name as stored in the
// sections' Class key, and a factory); its settings window, if any, is registered beside the
// other windows in gui/shell/mn_ServiceForms.cpp, which calls this first. Programs without
// windows (tests, fuzz targets, tools) call RegisterServiceClasses themselves, before the
// services are loaded.

/// Registers every service class built into the program.
void RegisterServiceClasses();

class TPowerEvents;
/// Wires the power events to the services: a resume runs the history download service's
/// AfterSleep while that service works.
void WirePowerEvents(TPowerEvents& power);
