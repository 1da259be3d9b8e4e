/*
 * Gives the tests' dialog, edit control and blob distinct resource ids.
 */
#pragma once

#define IDD_TEST_DIALOG 9001
#define IDC_TEST_EDIT 9002
#define IDR_TEST_BLOB 9003
