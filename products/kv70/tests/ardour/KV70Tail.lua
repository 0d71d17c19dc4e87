-- Run by ardour-lua: KV70Tail.lua <session module> <folder> <seconds> <burst seconds> <plug-in id>
--                    <name> <Bass and Mid host value> [<name> <Bass and Mid host value>]...
-- Makes a session in <folder>/tail-session with one stereo track: a region of the test tone, <burst seconds>
-- long at the start, bounced from the track itself, then KV 70 (VST 2, by its id) with "Mix" at 1 and
-- "Mix Mode" at 0. For each name in turn it sets "Bass" and "Mid" and exports the first <seconds> to
-- <folder>/<name>.wav.

local session = dofile (table.remove (arg, 1))

local folder, seconds, burst, pluginId = arg[1], tonumber (arg[2]), tonumber (arg[3]), arg[4]
assert (folder and seconds and burst and pluginId and #arg >= 6,
        "usage: KV70Tail.lua <session module> <folder> <seconds> <burst seconds> <plug-in id> <name> <decay>...")

session.create (folder .. "/tail-session", "tail")
local track = session.newTrack ("Burst")

session.addBurst (track, burst, 0)

local insert, plugin = session.addPlugin (track, pluginId, ARDOUR.PluginType.LXVST, 0)
session.setNamed (insert, plugin, "Mix", 1)
session.setNamed (insert, plugin, "Mix Mode", 0)

for i = 5, #arg, 2 do
	local name, decay = arg[i], tonumber (arg[i + 1])
	session.setNamed (insert, plugin, "Bass", decay)
	session.setNamed (insert, plugin, "Mid", decay)
	-- The processor takes a change at its next block: the engine runs a while before the export starts.
	ARDOUR.LuaAPI.usleep (200000)
	session.export (folder, name, seconds)
end
close_session ()
