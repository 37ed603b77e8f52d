// The special members of a module record, declared here and defined once in
// records.cpp. A record holds hundreds of arrays: left implicit, its
// constructor, destructor and assignments would be compiled again in every
// file that includes the record.
#pragma once

#define VORPEL_MODULE_RECORD(Name) \
  Name();                          \
  ~Name();                         \
  Name(const Name&);               \
  Name(Name&&);                    \
  Name& operator=(const Name&);    \
  Name& operator=(Name&&)
