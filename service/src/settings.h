// Settings of a running service, from the command line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

namespace tomelo::service {

struct Settings {
    std::filesystem::path data_dir;
    std::string address = "127.0.0.1";
    int port = 8930;
    // The address the service gives out in replies (picture and package addresses); by
    // default "http://" + address + ":" + the port it listens on.
    std::string public_url;
    int machine_slots = 3;
    int64_t min_client_version = 111;
    // Wrong passwords in a row after which an account is locked, and for how long.
    int max_sign_in_failures = 5;
    int lock_seconds = 300;
    // Largest request body (uploads); form requests are limited far below.
    size_t max_body = size_t(64) << 20;
    size_t max_client_query = 4096;
    // The eight-character marker the program puts before the account id in the address of the
    // account home page ("/user/home.html/" + Base64(marker + id)).
    std::string home_marker = "TomeloID";
    int threads = 8;  // request handlers at once (the network thread holds every connection)
    int connections_per_address = 64;
    int password_iterations = 200000;
    // Uploads that are not published within this many seconds are removed (checked at start and
    // then periodically).
    int upload_lifetime = 24 * 3600;
    // Conversion of published documents: workers (0 leaves them waiting), the limits of one
    // conversion, and LibreOffice's path ("none": without it; empty: looked up on PATH).
    int converters = 1;
    int convert_seconds = 300;
    int convert_pages = 3000;
    uint64_t convert_bytes = uint64_t(256) << 20;
    uint64_t convert_memory = uint64_t(2) << 30;  // address space of a converter and its tools
    std::string soffice;
};

}  // namespace tomelo::service
