#pragma once
// A launch agent's property list in the Mac's own layout: declaration,
// document type, tabs, the keys in order, and one dictionary written on a
// single line by hand. Key edits of it must change only the key's lines.
//
//   root.file("/Library/LaunchAgents/com.maker.agent.plist", vb::test::kMacLayoutAgent);

#include <QByteArray>

namespace vb::test {

inline const QByteArray kMacLayoutAgent = R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<dict>
	<key>KeepAlive</key>
	<dict>
		<key>SuccessfulExit</key>
		<false/>
	</dict>
	<key>Label</key>
	<string>com.maker.agent</string>
	<key>ProgramArguments</key>
	<array>
		<string>/Library/Maker/helper</string>
		<string>--sync</string>
	</array>
	<key>RunAtLoad</key>
	<true/>
	<key>Sockets</key>
	<dict><key>Listeners</key><dict><key>SockServiceName</key><string>8080</string></dict></dict>
</dict>
</plist>
)";

// The lines of its "KeepAlive" key.
inline const QByteArray kMacLayoutKeepAliveLines =
    "\t<key>KeepAlive</key>\n\t<dict>\n\t\t<key>SuccessfulExit</key>\n\t\t<false/>\n\t</dict>\n";

}  // namespace vb::test
