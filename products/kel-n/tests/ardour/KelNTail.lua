-- Run by ardour-lua: KelNTail.lua <session module> <folder> <seconds> <burst seconds> <plug-in id>
--                    <Mix host value> <name> <Space host value> [<name> <Space host value>]...
-- Makes a session in <folder>/tail-session with one stereo track: a region of the test tone, <burst seconds>
-- long at the start, bounced from the track itself, then Kel-N (VST 2, by its id) at the given Mix. For each
-- name in turn it sets "Space" and exports the first <seconds> to <folder>/<name>.wav.

local session = dofile (table.remove (arg, 1))

local folder, seconds, burst, pluginId, mix = arg[1], tonumber (arg[2]), tonumber (arg[3]), arg[4], tonumber (arg[5])
assert (folder and seconds and burst and pluginId and mix and #arg >= 7,
        "usage: KelNTail.lua <session module> <folder> <seconds> <burst seconds> <plug-in id> <mix>"
        .. " <name> <space>...")

-- Sets a parameter by the name the host shows, in the host's range, and checks that the host kept it.
local function setNamed (insert, plugin, label, value)
	local index = session.parameterNamed (plugin, label)
	assert (index, "the plug-in has no input parameter '" .. label .. "'")
	assert (ARDOUR.LuaAPI.set_processor_param (insert, index, value), "'" .. label .. "' refused " .. value)
	local stored = ARDOUR.LuaAPI.get_processor_param (insert, index)
	session.report ("parameter '" .. label .. "' (" .. index .. ") = " .. stored)
	assert (math.abs (stored - value) < 1e-4, "'" .. label .. "' did not take " .. value)
end

session.create (folder .. "/tail-session", "tail")
local track = session.newTrack ("Burst")

-- The burst: the track bounces its own test tone into a region, then plays that region without the tone.
session.addTestTone (track)
local tone = track:nth_plugin (0)
local itt = ARDOUR.InterThreadInfo ()
local bounced = track:bounce_range (0, math.floor (burst * session.kSampleRate), itt, tone, true, "burst", false)
assert (not bounced:isnil (), "the tone was not bounced")
assert (track:remove_processor (tone, nil, true) == 0, "the test tone was not removed")
local playlist = track:playlist ()
playlist:add_region (ARDOUR.RegionFactory.clone_region (bounced, true, false), Temporal.timepos_t (0), 1, false)
session.report ("region of " .. bounced:length ():samples () .. " samples")

local insert, plugin = session.addPlugin (track, pluginId, ARDOUR.PluginType.LXVST, 0)
setNamed (insert, plugin, "Mix", mix)

for i = 6, #arg, 2 do
	local name, space = arg[i], tonumber (arg[i + 1])
	setNamed (insert, plugin, "Space", space)
	-- The processor takes a change at its next block: the engine runs a while before the export starts.
	ARDOUR.LuaAPI.usleep (200000)
	session.export (folder, name, seconds)
end
close_session ()
