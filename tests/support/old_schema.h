#pragma once

#include <QString>

namespace quilp::test {

// The SQL that leaves an empty database as an earlier release did, `user_version` included:
// version 1 had clips, changes and settings; version 2 added the last-used time and its order
// index. Later versions are what a new store writes.
QString oldSchema(int version);

}  // namespace quilp::test
