#pragma once
// The update checker the program installs: the online services' checker window.
#include "launcher/updaterhook.h"

#include <memory>

std::unique_ptr<UpdateChecker> MakeUpdaterWindow();
