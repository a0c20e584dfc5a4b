// GoogleTest and the core's headers, for every test program.
#pragma once
#include "pch_core.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTemporaryDir>
