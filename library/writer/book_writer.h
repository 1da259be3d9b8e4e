// Placeholder: the writer of book files is being written.
#pragma once
