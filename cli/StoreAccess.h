// The lab's store as vesk-cli's commands reach it: which commands read it, their arguments, and
// the store the options and lab.ini name.
#pragma once

#include "CommandLine.h"
#include "Store.h"

#include <memory>

// history, due, audit and store: commands that work on the store alone.
bool IsStoreCommand(const QString& command);
bool CheckStoreArguments(const CliOptions& options, Failure* failure);

// Opens the store that --store, VESK_STORE or lab.ini names (lab.ini's unusable lines are warned
// about on stderr). Null with a failure when none can be named; with needOnline, also when it
// cannot be reached or used. syncAtOpen as StoreOptions has it.
std::unique_ptr<Store> OpenStore(const CliOptions& options, bool needOnline, Failure* failure,
                                 bool syncAtOpen = true);
