// The package's commands are exactly the commands the shell answers to its
// pages (granted by the permission table and served by a command group):
// the build lists the shell's into mervo-answered-commands. When they
// differ, the compiler names the commands in its errors below.

import type { CommandName } from "@mervo/desktop";
import type { AnsweredCommand } from "mervo-answered-commands";

type MissingFromPackage = Exclude<AnsweredCommand, CommandName>;
type NotAnsweredByShell = Exclude<CommandName, AnsweredCommand>;

// Each names what it lacks when the lists differ.
export const missingFromPackage: Record<MissingFromPackage, "answered by the shell, missing from the package"> = {};
export const notAnsweredByShell: Record<NotAnsweredByShell, "in the package, not answered by the shell"> = {};
