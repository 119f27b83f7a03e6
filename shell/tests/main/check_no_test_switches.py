"""check_no_test_switches.py PROGRAM TEST_HOST

Fails when PROGRAM holds a symbol or a text of the test hosts' switches
(read with nm -C and strings), or when TEST_HOST, read the same way, lacks
the ones it needs: proof that the check would see them."""

import subprocess
import sys

# Names and texts that only the test hosts may carry.
TEST_ONLY = [
    # the test backend and its construction
    "gtk_testing", "make_backend_with_network", "NetworkSettings", "make_test_backend", "TestBackend",
    # the proxy and the extra trusted certificate
    "webkit_network_proxy_settings_new", "webkit_website_data_manager_set_network_proxy_settings",
    "webkit_web_context_allow_tls_certificate_for_host", "g_tls_certificate_new_from_file", "--proxy",
    # reports on standard output
    "report_menus", "report_finished_loads", "menu-item ", "menu-shown", "menu-closed", "about-dialog",
    "finished ",
    # refused world messages
    "rejected_world_messages", "refused_world_messages", "take_world_message_rejection",
    "rejected by the test seam", "refused by the test host",
    # a process-wide invoke key and plugins
    "use_invoke_key", "fixed_invoke_key", "add_extra_plugin", "bridge_test",
    # the engine's mock capture devices, a shorter permission prompt and its reports
    "webkit_settings_set_enable_mock_capture_devices", "--permission-timeout", "permission-prompt ",
    "permission-prompt-closed", "capture-indicator ",
    # the start-up's timeline
    "--report-startup", "startup-step ", "report_startup_step",
]

# Proof that the tools read the program: its start-up is there.
EXPECTED = ["mervo::desktop::start_up", "error while running the window shell: "]

# What the harness's test host carries of TEST_ONLY.
IN_TEST_HOST = [
    "make_test_backend", "webkit_network_proxy_settings_new", "webkit_web_context_allow_tls_certificate_for_host",
    "--proxy", "menu-item ", "menu-shown", "menu-closed", "about-dialog", "finished ",
    "webkit_settings_set_enable_mock_capture_devices", "--permission-timeout", "permission-prompt ",
    "--report-startup", "startup-step ",
]


def read(program: str) -> str:
    symbols = subprocess.run(["nm", "-C", program], capture_output=True, text=True, check=True).stdout
    texts = subprocess.run(["strings", "-a", program], capture_output=True, text=True, check=True).stdout
    return symbols + texts


def main() -> int:
    program, test_host = sys.argv[1], sys.argv[2]
    contents = read(program)
    host_contents = read(test_host)
    failures = [f"{program}: expected {text!r}, not found: the program was not read"
                for text in EXPECTED if text not in contents]
    failures += [f"{test_host}: expected {text!r}, not found: the check would not see it"
                 for text in IN_TEST_HOST if text not in host_contents]
    for text in TEST_ONLY:
        if text in contents:
            lines = [line for line in contents.splitlines() if text in line][:3]
            failures.append(f"{program} holds the test-only {text!r}: {lines}")
    for failure in failures:
        print(failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
