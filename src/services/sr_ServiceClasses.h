#pragma once
// The list of the program's service classes. The program calls RegisterServiceClasses once at
// start, before the services are loaded (MakeServiceListCorp calls it when no class is
// registered yet). A module that brings a service class adds one RegServiceClass line here:
// its class name as stored in the sections' Class key and a factory.

/// Registers every service class built into the program.
void RegisterServiceClasses();
