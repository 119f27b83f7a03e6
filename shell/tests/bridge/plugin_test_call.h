/*
 * Lets a test run a plugin command directly and look at its reply, by building the page call,
 * wrapping it in an Invocation and passing that to the command found under its bare name.
 */
#pragma once
// Runs one command of a plugin as a call from the page of window "main".

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "bridge/plugin.h"

namespace mervo::bridge::testing {

inline PageCallReply run_plugin_command(const Plugin& plugin, const std::string& command, Json body,
                                        platform::Backend* backend,
                                        std::shared_ptr<ChannelDataStore> channel_data = nullptr) {
  PageCall call;
  call.command = "plugin:" + plugin.name() + "|" + command;
  call.body = std::move(body);
  call.window_label = "main";
  call.webview_label = "main";
  Invocation invocation(std::move(call), command, backend, std::move(channel_data));
  const Command* found = plugin.find(command);
  // ADD_FAILURE marks the test as failed without returning, and works in a function that returns a
  // value. The failed reply then spares the caller a null command.
  if (found == nullptr) {
    ADD_FAILURE() << "no command " << command;
    return PageCallReply::failure("no command " + command);
  }
  return found->run(invocation);
}

}  // namespace mervo::bridge::testing
