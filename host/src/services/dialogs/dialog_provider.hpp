// Native dialogs as the services need them; the platform layer implements
// this. Dialogs are asynchronous: the callback runs on the main thread once
// the user has answered.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "services/core/result.hpp"

namespace velomir::dialogs {

struct FileFilter {
  std::string name;
  std::vector<std::string> extensions;  // without the dot
};

struct FileDialogOptions {
  std::string title;
  std::string default_path;
  std::vector<FileFilter> filters;
  bool multiple = false;   // open only
  bool directory = false;  // open only
};

enum class MessageKind { info, warning, error };
enum class Buttons { ok, yes_no, ok_cancel };

struct MessageOptions {
  std::string message;
  std::string title;
  MessageKind kind = MessageKind::info;
  Buttons buttons = Buttons::ok;
};

class DialogProvider {
 public:
  virtual ~DialogProvider() = default;
  // The chosen paths; empty when the user cancelled.
  virtual void open(const FileDialogOptions& options, core::Callback<std::vector<std::string>> done) = 0;
  virtual void save(const FileDialogOptions& options, core::Callback<std::optional<std::string>> done) = 0;
  // True for OK or Yes.
  virtual void message(const MessageOptions& options, core::Callback<bool> done) = 0;
};

}  // namespace velomir::dialogs
