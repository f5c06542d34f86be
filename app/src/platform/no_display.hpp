#pragma once
// The answer of every chooser when no display can show one; the page knows it
// by this text and offers its own folder dialog instead.

namespace quarrow {

inline constexpr const char* kNoDisplayForDialogs = "没有可以显示文件对话框的显示器。";

}  // namespace quarrow
