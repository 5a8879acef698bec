<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>tovra::CommandLine</name>
    <message>
        <source>tovra-rf-tool: --lang needs a language: %1
</source>
        <translation>tovra-rf-tool：--lang 需要指定语言：%1
</translation>
    </message>
    <message>
        <source>tovra-rf-tool: the window does not speak &apos;%1&apos;; --lang takes one of: %2
</source>
        <translation>tovra-rf-tool：窗口没有“%1”语言版本；--lang 可选：%2
</translation>
    </message>
    <message>
        <source>Usage: tovra-rf-tool [OPTIONS]

Opens the TOVRA RF Tool window, for reading and writing the settings of a LoRa radio
modem module on a serial port: pick the port, press Open, then Read All or Write All.

Options:
  -h, --help       Print this help and exit
  -v, --version    Print the version and exit
  --lang LANGUAGE  Show the window in LANGUAGE: %1
                   (default: the system&apos;s language, else English)
  --port PORT      Select PORT in the port list (default: the first)

Qt&apos;s own options apply too, for example -platform offscreen or -style Fusion.
The same work from a terminal or a script: tovra-rf (see tovra-rf --help).
</source>
        <extracomment>The window program&apos;s --help. The options, commands and examples stay as they are; %1 is the list of languages, e.g. &quot;en, de, zh_CN&quot;.</extracomment>
        <translation>用法：tovra-rf-tool [选项]

打开 TOVRA RF Tool 窗口，用于读取和写入串口上 LoRa 无线调制解调器模块的设置：
选择端口，按“打开”，然后按“全部读取”或“全部写入”。

选项：
  -h, --help       显示此帮助并退出
  -v, --version    显示版本并退出
  --lang 语言      以指定语言显示窗口：%1
                   （默认：系统语言，系统语言不可用时为英语）
  --port 端口      在端口列表中选中该端口（默认：第一个）

Qt 自身的选项同样适用，例如 -platform offscreen 或 -style Fusion。
在终端或脚本中完成同样的工作：tovra-rf（参见 tovra-rf --help）。
</translation>
    </message>
    <message>
        <source>tovra-rf-tool: --port needs a port, as the port list names it
</source>
        <translation>tovra-rf-tool：--port 需要一个端口，名称与端口列表中的相同
</translation>
    </message>
</context>
<context>
    <name>tovra::Language</name>
    <message>
        <source>English</source>
        <extracomment>The name of the language of this translation, in that language.</extracomment>
        <translation>简体中文</translation>
    </message>
</context>
<context>
    <name>tovra::ListTexts</name>
    <message>
        <source>NO</source>
        <extracomment>Parity none, in a list with 26 pixels for its text.</extracomment>
        <translation>无</translation>
    </message>
    <message>
        <source>ODD</source>
        <extracomment>Parity odd, in a list with 26 pixels for its text.</extracomment>
        <translation>奇</translation>
    </message>
    <message>
        <source>EVEN</source>
        <extracomment>Parity even, in a list with 26 pixels for its text.</extracomment>
        <translation>偶</translation>
    </message>
    <message>
        <source>Normal</source>
        <extracomment>RF mode, in a list with 42 pixels for its text.</extracomment>
        <translation>正常</translation>
    </message>
    <message>
        <source>Saving</source>
        <extracomment>RF mode: power saving, in a list with 42 pixels for its text.</extracomment>
        <translation>省电</translation>
    </message>
</context>
<context>
    <name>tovra::RadioTooltips</name>
    <message>
        <source>%1 chips (SF%2) at %3: %4 bit/s, symbols of %5</source>
        <extracomment>%1 chips, spreading factor %2, bandwidth %3 (&quot;125K&quot;), bit rate %4, symbol time %5 (&quot;16.384 ms&quot;).</extracomment>
        <translation>%1 码片（SF%2），带宽 %3：%4 bit/s，符号时长 %5</translation>
    </message>
    <message>
        <source>%1 bytes: %2 on the air, at most %3 an hour</source>
        <extracomment>%1 bytes of payload, %2 their time on the air (&quot;61.696 ms&quot;), %3 how many such messages the region&apos;s duty cycle allows an hour.</extracomment>
        <translation>%1 字节：空中时间 %2，每小时最多 %3 条</translation>
    </message>
    <message>
        <source>%1 bytes: %2 on the air</source>
        <translation>%1 字节：空中时间 %2</translation>
    </message>
    <message>
        <source>&lt;b&gt;Warning:&lt;/b&gt; %1</source>
        <translation>&lt;b&gt;警告：&lt;/b&gt;%1</translation>
    </message>
    <message>
        <source>No region set: TOVRA_RF_REGION (EU868, US915, ...) checks the band and its limits.</source>
        <translation>未设置地区：设置 TOVRA_RF_REGION（EU868、US915 等）后可检查频段及其限值。</translation>
    </message>
    <message>
        <source>TOVRA_RF_REGION names no known region (&quot;%1&quot;); known: %2.</source>
        <translation>TOVRA_RF_REGION 指定的不是已知地区（“%1”）；已知地区：%2。</translation>
    </message>
    <message>
        <source>Sensitivity: %1 (SX1276 datasheet: %2)</source>
        <extracomment>%1 the receiver&apos;s sensitivity by formula, %2 the one in Semtech&apos;s SX1276 datasheet for the same settings (&quot;-137 dBm&quot;).</extracomment>
        <translation>灵敏度：%1（SX1276 数据手册：%2）</translation>
    </message>
    <message>
        <source>Sensitivity: %1</source>
        <extracomment>%1 the receiver&apos;s sensitivity (&quot;-137 dBm&quot;).</extracomment>
        <translation>灵敏度：%1</translation>
    </message>
    <message>
        <source>Assumed, as the module does not report them: coding rate 4/5, 8 preamble symbols, explicit header, CRC on, low-data-rate optimisation on (a symbol lasts 16 ms or more). Sensitivity: the noise in the bandwidth, a 6 dB noise figure and the spreading factor&apos;s SNR limit.</source>
        <translation>以下参数模块不报告，按假定值计算：编码率 4/5，前导码 8 个符号，显式报头，CRC 开启，低速率优化开启（每个符号持续 16 ms 或更长）。灵敏度按带宽内的噪声、6 dB 噪声系数和该扩频因子的 SNR 门限计算。</translation>
    </message>
    <message>
        <source>Assumed, as the module does not report them: coding rate 4/5, 8 preamble symbols, explicit header, CRC on, low-data-rate optimisation off. Sensitivity: the noise in the bandwidth, a 6 dB noise figure and the spreading factor&apos;s SNR limit.</source>
        <translation>以下参数模块不报告，按假定值计算：编码率 4/5，前导码 8 个符号，显式报头，CRC 开启，低速率优化关闭。灵敏度按带宽内的噪声、6 dB 噪声系数和该扩频因子的 SNR 门限计算。</translation>
    </message>
</context>
<context>
    <name>tovra::StatusTexts</name>
    <message>
        <source>Opened</source>
        <translation>已打开</translation>
    </message>
    <message>
        <source>Closed</source>
        <translation>已关闭</translation>
    </message>
    <message>
        <source>Successful</source>
        <translation>成功</translation>
    </message>
    <message>
        <source>Fail!</source>
        <translation>失败！</translation>
    </message>
    <message>
        <source>Error:CheckSum!</source>
        <translation>错误：校验和！</translation>
    </message>
    <message>
        <source>Error:PortLost!</source>
        <translation>错误：端口丢失！</translation>
    </message>
    <message>
        <source>Error:TimeOut!</source>
        <translation>错误：超时！</translation>
    </message>
    <message>
        <source>Error:Ledger!</source>
        <translation>错误：台账！</translation>
    </message>
    <message>
        <source>Error:NotVerified!</source>
        <translation>错误：未通过验证！</translation>
    </message>
    <message>
        <source>Error:NotWritten!</source>
        <translation>错误：未写入！</translation>
    </message>
    <message>
        <source>%1 baud, parity %2</source>
        <extracomment>%1 is a speed such as 115200, %2 a parity as its list shows it (&quot;NO&quot;, &quot;ODD&quot;, &quot;EVEN&quot;).</extracomment>
        <translation>%1 波特，%2校验</translation>
    </message>
    <message>
        <source>Error:NoServer!</source>
        <translation>错误：找不到服务器！</translation>
    </message>
    <message>
        <source>Error:NoSuchPort!</source>
        <translation>错误：端口不存在！</translation>
    </message>
    <message>
        <source>Error:NotSerialPort!</source>
        <translation>错误：不是串口！</translation>
    </message>
    <message>
        <source>Error:PortBusy!</source>
        <translation>错误：端口被占用！</translation>
    </message>
    <message>
        <source>Error:NoPermission!</source>
        <translation>错误：无权限！</translation>
    </message>
    <message>
        <source>Error:LineSetting!</source>
        <translation>错误：线路参数不支持！</translation>
    </message>
    <message>
        <source>Error:OpenFailed!</source>
        <translation>错误：打开失败！</translation>
    </message>
    <message>
        <source>No reply within about 3 seconds.</source>
        <translation>约 3 秒内没有应答。</translation>
    </message>
    <message>
        <source>The last Write All set the module&apos;s own UART to %1, but the port is open at %2: press Close, choose %3 in Usart and press Open.</source>
        <translation>上一次“全部写入”已将模块自身的 UART 设为 %1，但端口以 %2 打开：请按“关闭”，在“电脑串口”中选择 %3，然后按“打开”。</translation>
    </message>
    <message>
        <source>This Write All set the module&apos;s own UART to %1; the module may have taken it and answered at that setting. Press Close, choose %2 in Usart, press Open and Read All to see.</source>
        <translation>本次“全部写入”将模块自身的 UART 设为 %1；模块可能已采用该设置，并以该设置作了应答。请按“关闭”，在“电脑串口”中选择 %2，然后按“打开”和“全部读取”查看。</translation>
    </message>
    <message>
        <source>Likely causes:</source>
        <translation>可能的原因：</translation>
    </message>
    <message>
        <source>- the module&apos;s own speed or parity is not that of the server&apos;s line (its server sets the line of a socket:// port);</source>
        <translation>- 模块自身的速率或校验与服务器的线路不一致（socket:// 端口的线路由其服务器设定）；</translation>
    </message>
    <message>
        <source>- the module&apos;s own speed or parity is not the port&apos;s (%1);</source>
        <translation>- 模块自身的速率或校验与端口的（%1）不一致；</translation>
    </message>
    <message>
        <source>- the module has no power, or its RX and TX are not wired;</source>
        <translation>- 模块未通电，或其 RX 和 TX 未接好；</translation>
    </message>
    <message>
        <source>- the port is not the module&apos;s port.</source>
        <translation>- 该端口不是模块所在的端口。</translation>
    </message>
    <message>
        <source>- %1 is not the module&apos;s port.</source>
        <translation>- %1 不是模块所在的端口。</translation>
    </message>
    <message>
        <source>tovra-rf detect finds the module&apos;s speed and parity through the server&apos;s rfc2217:// port.</source>
        <translation>tovra-rf detect 可通过服务器的 rfc2217:// 端口查出模块的速率和校验。</translation>
    </message>
    <message>
        <source>To find the module&apos;s speed and parity, press Close and run:</source>
        <translation>要查出模块的速率和校验，请按“关闭”并运行：</translation>
    </message>
    <message>
        <source>Reopen at %1</source>
        <extracomment>In the status bar&apos;s middle panel, 150 pixels wide; %1 is e.g. &quot;115200 EVEN&quot;.</extracomment>
        <translation>请重新打开：%1</translation>
    </message>
    <message>
        <source>Successful: the module took the new settings. Its own UART now runs at %1, but the port is open at %2, so the module will not understand the next request.</source>
        <translation>成功：模块已采用新设置。其自身的 UART 现在以 %1 运行，但端口以 %2 打开，因此模块将无法理解下一个请求。</translation>
    </message>
    <message>
        <source>The server sets the line of %1: set it to %2 there (for ser2net, in its configuration), then press Close and Open.</source>
        <translation>%1 的线路由服务器设定：请在服务器上将其设为 %2（ser2net 在其配置中设置），然后按“关闭”和“打开”。</translation>
    </message>
    <message>
        <source>Press Close, choose BaudRate %1 and Parity %2 in Usart, and press Open.</source>
        <translation>请按“关闭”，在“电脑串口”中选择波特率 %1 和校验 %2，然后按“打开”。</translation>
    </message>
    <message>
        <source>Recorded in %1; nothing was written.</source>
        <translation>已记录到 %1；未写入任何内容。</translation>
    </message>
    <message>
        <source>The ledger&apos;s password is left out: it is the one in the address the window was given (TOVRA_RF_LEDGER); give it with PGPASSWORD or in ~/.pgpass.</source>
        <translation>已省略台账的密码：即窗口所得地址（TOVRA_RF_LEDGER）中的密码；请通过 PGPASSWORD 或 ~/.pgpass 提供。</translation>
    </message>
    <message>
        <source>The ledger&apos;s password comes from %1.</source>
        <translation>台账的密码来自 %1。</translation>
    </message>
    <message>
        <source>The ledger %1 did not take the record of this Write All: %2.</source>
        <translation>台账 %1 未能保存本次“全部写入”的记录：%2。</translation>
    </message>
    <message>
        <source>The settings from before are not recorded: tovra-rf restore cannot put them back. Free the ledger&apos;s disk before the next Write All.</source>
        <translation>之前的设置未被记录：tovra-rf restore 无法恢复它们。请在下一次“全部写入”之前为台账所在的磁盘腾出空间。</translation>
    </message>
    <message>
        <source>The ledger cannot be written: %1.</source>
        <translation>无法写入台账：%1。</translation>
    </message>
    <message>
        <source>The ledger %1 cannot be written: %2.</source>
        <translation>无法写入台账 %1：%2。</translation>
    </message>
    <message>
        <source>Nothing was written to the module: every Write All records the module&apos;s settings from before first, so that tovra-rf restore can put them back.</source>
        <translation>未向模块写入任何内容：每次“全部写入”都会先记录模块之前的设置，以便 tovra-rf restore 能够恢复。</translation>
    </message>
    <message>
        <source>Free the disk, or set TOVRA_RF_LEDGER to a file that can be written and start the window again.</source>
        <translation>请为磁盘腾出空间，或将 TOVRA_RF_LEDGER 设为一个可写入的文件，然后重新启动窗口。</translation>
    </message>
    <message>
        <source>The checksum</source>
        <extracomment>The part of the frame to change, as the status bar names it in &quot;%1 makes %2!&quot;. Starts with a capital letter: it begins the panel&apos;s text.</extracomment>
        <translation>校验和</translation>
    </message>
    <message>
        <source>Recorded in %1 with the settings from before. To put them back, choose &quot;Undo the last Write All&quot; in the window&apos;s menu (Alt+Space), or press Close and run:
%2</source>
        <translation>已连同之前的设置记录到 %1。要恢复这些设置，请在窗口菜单（Alt+空格）中选择“撤销上一次全部写入”，或按“关闭”后运行：
%2</translation>
    </message>
    <message>
        <source>Put back the settings from before the write of %1.</source>
        <translation>已恢复 %1 写入之前的设置。</translation>
    </message>
    <message>
        <source>Put back the settings from before the write of %1 (%2).</source>
        <extracomment>%1 is the time of the write undone, %2 its record, e.g. ledger.jsonl#12.</extracomment>
        <translation>已恢复 %1（%2）写入之前的设置。</translation>
    </message>
    <message>
        <source>Written and verified by a read-back; the undo is recorded in %1 too.</source>
        <translation>已写入并已通过回读验证；此次撤销也已记录到 %1。</translation>
    </message>
    <message>
        <source>Written, recorded</source>
        <extracomment>In the status bar&apos;s middle panel, 150 pixels wide: the Write All went out, was read back and is in the ledger with the settings from before.</extracomment>
        <translation>已写入并记录</translation>
    </message>
    <message>
        <source>Restored, recorded</source>
        <extracomment>In the status bar&apos;s middle panel, 150 pixels wide: the undo of a Write All went out, was read back and is in the ledger.</extracomment>
        <translation>已恢复并记录</translation>
    </message>
    <message>
        <source>Error:NoRecord!</source>
        <extracomment>In the status bar&apos;s middle panel, 150 pixels wide.</extracomment>
        <translation>错误：无记录！</translation>
    </message>
    <message>
        <source>Only %1–%2 MHz!</source>
        <extracomment>In the status bar&apos;s middle panel, 150 pixels wide: the frequencies the module tunes.</extracomment>
        <translation>仅限 %1–%2 MHz！</translation>
    </message>
    <message>
        <source>Only %1–%2!</source>
        <extracomment>In the status bar&apos;s middle panel, 150 pixels wide: what a byte of an id holds.</extracomment>
        <translation>仅限 %1–%2！</translation>
    </message>
    <message>
        <source>%1 makes %2!</source>
        <extracomment>In the status bar&apos;s middle panel, 150 pixels wide: %1 is a group&apos;s caption or &quot;the checksum&quot;, %2 two bytes such as &quot;0D 0A&quot; that would end or restart the frame.</extracomment>
        <translation>%1 产生 %2！</translation>
    </message>
</context>
<context>
    <name>tovra::TMainForm</name>
    <message>
        <source>Close</source>
        <extracomment>The port&apos;s button, 57 pixels wide: closes the port.</extracomment>
        <translation>关闭</translation>
    </message>
    <message>
        <source>Open</source>
        <translation>打开</translation>
    </message>
    <message>
        <source>port</source>
        <extracomment>Accessible name of the port list, after the group&apos;s caption.</extracomment>
        <translation>端口</translation>
    </message>
    <message>
        <source>high byte</source>
        <translation>高字节</translation>
    </message>
    <message>
        <source>low byte</source>
        <translation>低字节</translation>
    </message>
    <message>
        <source>Writes the entry chosen in the Version list to the module</source>
        <translation>将版本列表中选定的项写入模块</translation>
    </message>
    <message>
        <source>Reads the module&apos;s version into the Version list</source>
        <translation>将模块的版本读入版本列表</translation>
    </message>
    <message>
        <source>Status</source>
        <translation>状态</translation>
    </message>
    <message>
        <source>Logo</source>
        <translation>徽标</translation>
    </message>
    <message>
        <source>Opens the maker&apos;s web site</source>
        <translation>打开制造商的网站</translation>
    </message>
    <message>
        <source>About %1</source>
        <translation>关于 %1</translation>
    </message>
    <message>
        <source>About TOVRA RF Tool</source>
        <translation>关于 TOVRA RF Tool</translation>
    </message>
    <message>
        <source>&lt;p&gt;Reads and writes the settings of a LoRa radio modem module on a serial port.&lt;/p&gt;</source>
        <translation>&lt;p&gt;读取和写入串口上 LoRa 无线调制解调器模块的设置。&lt;/p&gt;</translation>
    </message>
    <message>
        <source>&lt;p&gt;Home page: &lt;a href=&quot;%1&quot;&gt;%1&lt;/a&gt;&lt;/p&gt;</source>
        <translation>&lt;p&gt;主页：&lt;a href=&quot;%1&quot;&gt;%1&lt;/a&gt;&lt;/p&gt;</translation>
    </message>
    <message>
        <source>&lt;p&gt;The same work from a terminal or a script: &lt;tt&gt;tovra-rf&lt;/tt&gt; (&lt;tt&gt;tovra-rf --help&lt;/tt&gt;).&lt;/p&gt;</source>
        <translation>&lt;p&gt;在终端或脚本中完成同样的工作：&lt;tt&gt;tovra-rf&lt;/tt&gt;（&lt;tt&gt;tovra-rf --help&lt;/tt&gt;）。&lt;/p&gt;</translation>
    </message>
    <message>
        <source>&lt;p&gt;Language: %1 (%2). To choose another, start the window with &lt;tt&gt;--lang&lt;/tt&gt; and one of %3; without it, the window follows the system&apos;s language.&lt;/p&gt;</source>
        <translation>&lt;p&gt;语言：%1（%2）。如需使用其他语言，请以 &lt;tt&gt;--lang&lt;/tt&gt; 加 %3 之一启动窗口；不加此选项时，窗口使用系统语言。&lt;/p&gt;</translation>
    </message>
    <message>
        <source>&lt;p&gt;Built with Qt %1.&lt;/p&gt;</source>
        <translation>&lt;p&gt;使用 Qt %1 构建。&lt;/p&gt;</translation>
    </message>
    <message>
        <source>TOVRA RF TOOL---LORA Modem</source>
        <translation>TOVRA RF TOOL---LORA 调制解调器</translation>
    </message>
    <message>
        <source>Usart</source>
        <extracomment>The computer&apos;s own port settings; the caption must end before the port list, 58 pixels from its start.</extracomment>
        <translation>电脑串口</translation>
    </message>
    <message>
        <source>BaudRate</source>
        <translation>波特率</translation>
    </message>
    <message>
        <source>Parity</source>
        <translation>校验</translation>
    </message>
    <message>
        <source>RF_frequency</source>
        <translation>射频频率</translation>
    </message>
    <message>
        <source>RF_Factor</source>
        <translation>扩频因子</translation>
    </message>
    <message>
        <source>Chips</source>
        <translation>码片</translation>
    </message>
    <message>
        <source>RF_Mode</source>
        <translation>射频模式</translation>
    </message>
    <message>
        <source>Mode</source>
        <translation>模式</translation>
    </message>
    <message>
        <source>RF_BW</source>
        <translation>射频带宽</translation>
    </message>
    <message>
        <source>Version</source>
        <translation>版本</translation>
    </message>
    <message>
        <source>Control</source>
        <translation>控制</translation>
    </message>
    <message>
        <source>Write</source>
        <translation>写入</translation>
    </message>
    <message>
        <source>Read</source>
        <translation>读取</translation>
    </message>
    <message>
        <source>Node ID</source>
        <translation>节点 ID</translation>
    </message>
    <message>
        <source>Net ID</source>
        <translation>网络 ID</translation>
    </message>
    <message>
        <source>Power</source>
        <translation>功率</translation>
    </message>
    <message>
        <source>Serial Port Configuration</source>
        <translation>模块串口配置</translation>
    </message>
    <message>
        <source>Write All</source>
        <translation>全部写入</translation>
    </message>
    <message>
        <source>Read All</source>
        <translation>全部读取</translation>
    </message>
    <message>
        <source>Not sent: %1 MHz is outside %2 to %3 MHz, the frequencies the module tunes. Change %4.</source>
        <translation>未发送：%1 MHz 不在模块可调谐的 %2 至 %3 MHz 范围内。请修改%4。</translation>
    </message>
    <message>
        <source>the checksum</source>
        <translation>校验和</translation>
    </message>
    <message>
        <source>%1 with %2</source>
        <translation>%1与%2</translation>
    </message>
    <message>
        <source>%1 or %2</source>
        <translation>%1或%2</translation>
    </message>
    <message>
        <source>Not sent: %1 put %2 into the Write All frame, which ends it early; the module could never receive it. Change %3.</source>
        <translation>未发送：%1使“全部写入”帧中出现 %2，帧会因此提前结束，模块永远无法收到。请修改%3。</translation>
    </message>
    <message>
        <source>Not sent: %1 put %2 into the Write All frame, which restarts it; the module could never receive it. Change %3.</source>
        <translation>未发送：%1使“全部写入”帧中出现 %2，帧会因此重新开始，模块永远无法收到。请修改%3。</translation>
    </message>
    <message>
        <source>Written and verified by a read-back.</source>
        <translation>已写入，并已通过回读验证。</translation>
    </message>
    <message>
        <source>After the Write All (%1) the port could not be opened again: %2</source>
        <translation>“全部写入”（%1）之后，端口无法重新打开：%2</translation>
    </message>
    <message>
        <source>Nothing was written: the module did not answer the Read All that goes before every Write All, whose reply is recorded first.</source>
        <translation>未写入任何内容：每次“全部写入”之前都会先进行一次“全部读取”并先记录其应答，而模块没有应答这次“全部读取”。</translation>
    </message>
    <message>
        <source>The Write All went out: the module may hold the new settings.</source>
        <translation>“全部写入”已发出：模块可能已保存新设置。</translation>
    </message>
    <message>
        <source>Nothing was written.</source>
        <translation>未写入任何内容。</translation>
    </message>
    <message>
        <source>%1 MHz is outside %2 to %3 MHz, the frequencies the module tunes: %4 was set to %5 MHz.</source>
        <translation>%1 MHz 不在模块可调谐的 %2 至 %3 MHz 范围内：%4 已设为 %5 MHz。</translation>
    </message>
    <message>
        <source>%1 is more than %2 holds (0 to 255): it was set to 255.</source>
        <translation>%1 超出了%2可容纳的范围（0 至 255）：已设为 255。</translation>
    </message>
    <message>
        <source>The node id is one number of two bytes: high byte × 256 + low byte.</source>
        <translation>节点 ID 是由两个字节组成的一个数：高字节 × 256 + 低字节。</translation>
    </message>
    <message>
        <source>Node ID, high byte: 0 to 255.</source>
        <translation>节点 ID 高字节：0 至 255。</translation>
    </message>
    <message>
        <source>Node ID, low byte: 0 to 255.</source>
        <translation>节点 ID 低字节：0 至 255。</translation>
    </message>
    <message>
        <source>Net ID: 0 to 255.</source>
        <translation>网络 ID：0 至 255。</translation>
    </message>
    <message>
        <source>Undo the last Write All…</source>
        <extracomment>The window&apos;s menu: writes back what the module had before the last write.</extracomment>
        <translation>撤销上一次全部写入…</translation>
    </message>
    <message>
        <source>Write back the settings the module on %1 had before its last write?</source>
        <translation>要写回 %1 上的模块在上一次写入之前的设置吗？</translation>
    </message>
    <message>
        <source>They are taken from the ledger, where the module is found by its stable id, and the undo is recorded there too. The same from a terminal, after Close:</source>
        <translation>这些设置取自台账，模块在其中按其固定标识查找；此次撤销也会记录在台账中。在终端中完成同样的操作（先按“关闭”）：</translation>
    </message>
    <message>
        <source>Undo the last Write All</source>
        <translation>撤销上一次全部写入</translation>
    </message>
</context>
<context>
    <name>tovra::ui::NumberEdit</name>
    <message>
        <source>&apos;%1&apos; is not a valid value: negative numbers are not allowed</source>
        <translation>“%1”不是有效值：不允许输入负数</translation>
    </message>
    <message>
        <source>&apos;%1&apos; is not a valid floating point value</source>
        <translation>“%1”不是有效的浮点数</translation>
    </message>
</context>
<context>
    <name>tovra::ui::TitleBar</name>
    <message>
        <source>Close</source>
        <translation>关闭</translation>
    </message>
    <message>
        <source>Minimise</source>
        <translation>最小化</translation>
    </message>
</context>
</TS>
