#pragma once
// The single files of a source entry that backs up named files of one
// folder: the file names as the entry's filter text stores them ("|"
// between them) and the files the folder holds.
#include <string>
#include <vector>

std::vector<std::string> SplitFileList(const std::string& FilterText);
std::string JoinFileList(const std::vector<std::string>& Names);
// The files of Dir (no folders), sorted; empty when it cannot be read.
std::vector<std::string> FilesOfDirectory(const std::string& Dir);
// Appends each of Chosen that List does not hold yet (same spelling).
void AddFileNames(std::vector<std::string>& List, const std::vector<std::string>& Chosen);
