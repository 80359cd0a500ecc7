// Scheduled tasks' XML as another program or person may leave it: the XML
// reader, and the task definition read from it and written back.
#include <cstddef>
#include <cstdint>
#include <string>

#include "scheduler/TaskXml.h"
#include "scheduler/WinTask.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  TXmlNode root;
  std::string error;
  if (ParseXml(text, root, error)) WriteXml(root);
  TWinTask task;
  if (task.SetXmlText(text, error)) task.GetXmlText();
  return 0;
}
