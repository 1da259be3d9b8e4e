// The file sandbox of a conversion: after it, the converting process and every program it starts
// can read and run only the system's folders and the converter tools, write only inside the job
// folder, and open no network connection. Built on the kernel's Landlock; where the kernel lacks
// it, nothing is restricted and the callers' own checks stand alone.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace tomelo::service {

// The Landlock ABI version the kernel offers; 0 without Landlock.
int SandboxAbi();

// Restricts the calling process (all its threads must be started after this, or be this one)
// and its future children for good. `tools` are the programs it may start; their folders become
// readable and executable. True when the restriction is in force; false with `why` when the
// kernel offers none or it could not be set up (the process is then unrestricted).
bool EnterConversionSandbox(const std::filesystem::path& job_dir,
                            const std::vector<std::string>& tools, std::string* why);

}  // namespace tomelo::service
