<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US" sourcelanguage="zh_CN">
<context>
    <name>AutoRule</name>
    <message>
        <source>指标名称</source>
        <translation>Metric</translation>
    </message>
    <message>
        <source>指标数值</source>
        <translation>Value</translation>
    </message>
    <message>
        <source>指标范围</source>
        <translation>Range</translation>
    </message>
    <message>
        <source>状态</source>
        <translation>Status</translation>
    </message>
    <message>
        <source>正常</source>
        <translation>Normal</translation>
    </message>
    <message>
        <source>异常</source>
        <translation>Abnormal</translation>
    </message>
    <message>
        <source>成功</source>
        <translation>Pass</translation>
    </message>
    <message>
        <source>失败</source>
        <translation>Fail</translation>
    </message>
    <message>
        <source>电源电压 (V)</source>
        <translation>Supply Voltage (V)</translation>
    </message>
    <message>
        <source>采样电流 (A)</source>
        <translation>Sampling Current (A)</translation>
    </message>
    <message>
        <source>U相电流偏置 (A)</source>
        <translation>Phase U Current Offset (A)</translation>
    </message>
    <message>
        <source>V相电流偏置 (A)</source>
        <translation>Phase V Current Offset (A)</translation>
    </message>
    <message>
        <source>W相电流偏置 (A)</source>
        <translation>Phase W Current Offset (A)</translation>
    </message>
    <message>
        <source>MOS管温度 (℃)</source>
        <translation>MOSFET Temperature (℃)</translation>
    </message>
    <message>
        <source>线圈温度 (℃)</source>
        <translation>Coil Temperature (℃)</translation>
    </message>
</context>
<context>
    <name>BarChart</name>
    <message>
        <source>频率 (Hz)</source>
        <translation>Frequency (Hz)</translation>
    </message>
    <message>
        <source>幅度</source>
        <translation>Amplitude</translation>
    </message>
</context>
<context>
    <name>CANFrameModel</name>
    <message>
        <source>序号</source>
        <translation>Index</translation>
    </message>
    <message>
        <source>时间戳</source>
        <translation>Timestamp</translation>
    </message>
    <message>
        <source>帧类型</source>
        <translation>Type</translation>
    </message>
    <message>
        <source>帧格式</source>
        <translation>Format</translation>
    </message>
    <message>
        <source>CAN类型</source>
        <translation>canType</translation>
    </message>
    <message>
        <source>ID</source>
        <translation>ID</translation>
    </message>
    <message>
        <source>状态</source>
        <translation>Status</translation>
    </message>
    <message>
        <source>数据长度</source>
        <translation>DataLen</translation>
    </message>
    <message>
        <source>数据内容</source>
        <translation>Data</translation>
    </message>
    <message>
        <source>接收成功</source>
        <translation>Rx Succ.</translation>
    </message>
    <message>
        <source>接收失败</source>
        <translation>Rx Fail</translation>
    </message>
    <message>
        <source>发送成功</source>
        <translation>Tx Succ.</translation>
    </message>
    <message>
        <source>发送失败</source>
        <translation>Tx Fail</translation>
    </message>
    <message>
        <source>心跳数据</source>
        <translation>Heartbeat</translation>
    </message>
    <message>
        <source>波特率设置失败</source>
        <translation>Baud Set Fail</translation>
    </message>
    <message>
        <source>波特率设置成功</source>
        <translation>Baud Set OK</translation>
    </message>
    <message>
        <source>位置命令</source>
        <translation>Pos Cmd</translation>
    </message>
    <message>
        <source>数据帧</source>
        <translation>Data</translation>
    </message>
    <message>
        <source>远程帧</source>
        <translation>Remote</translation>
    </message>
    <message>
        <source>扩展帧</source>
        <translation>Extended</translation>
    </message>
    <message>
        <source>标准帧</source>
        <translation>Standard</translation>
    </message>
    <message>
        <source>FD加速</source>
        <translation>FD Acc</translation>
    </message>
</context>
<context>
    <name>CANTxDelegate</name>
    <message>
        <source>标准帧</source>
        <translation>Standard</translation>
    </message>
    <message>
        <source>扩展帧</source>
        <translation>Extended</translation>
    </message>
    <message>
        <source>数据帧</source>
        <translation>Data</translation>
    </message>
    <message>
        <source>远程帧</source>
        <translation>Remote</translation>
    </message>
    <message>
        <source>通道1</source>
        <translation>Channel 1</translation>
    </message>
    <message>
        <source>通道2</source>
        <translation>Channel 2</translation>
    </message>
</context>
<context>
    <name>CanDataListDelegate</name>
    <message>
        <source>FD加速</source>
        <translation>FD Acc</translation>
    </message>
    <message>
        <source>数据帧</source>
        <translation>Data</translation>
    </message>
    <message>
        <source>远程帧</source>
        <translation>Remote</translation>
    </message>
    <message>
        <source>标准帧</source>
        <translation>Standard</translation>
    </message>
    <message>
        <source>扩展帧</source>
        <translation>Extended</translation>
    </message>
</context>
<context>
    <name>CanDataListModel</name>
    <message>
        <source>CAN类型</source>
        <translation>CAN Type</translation>
    </message>
    <message>
        <source>帧类型</source>
        <translation>Type</translation>
    </message>
    <message>
        <source>帧格式</source>
        <translation>Format</translation>
    </message>
    <message>
        <source>帧ID(HEX)</source>
        <translation>ID(HEX)</translation>
    </message>
    <message>
        <source>数据长度</source>
        <translation>DataLen</translation>
    </message>
    <message>
        <source>数据内容(HEX)</source>
        <translation>Data(HEX)</translation>
    </message>
    <message>
        <source>间隔(ms)</source>
        <translation>Interval(ms)</translation>
    </message>
    <message>
        <source>次数</source>
        <translation>Count</translation>
    </message>
    <message>
        <source>FD加速</source>
        <translation>FD Acc</translation>
    </message>
    <message>
        <source>数据帧</source>
        <translation>Data</translation>
    </message>
    <message>
        <source>远程帧</source>
        <translation>Remote</translation>
    </message>
    <message>
        <source>标准帧</source>
        <translation>Standard</translation>
    </message>
    <message>
        <source>扩展帧</source>
        <translation>Extended</translation>
    </message>
</context>
<context>
    <name>CanDataListSendWidget</name>
    <message>
        <source>发送队列</source>
        <translation>Sending Queue</translation>
    </message>
    <message>
        <source>帧ID(HEX)</source>
        <translation>FrameID(HEX)</translation>
    </message>
    <message>
        <source>FD加速</source>
        <translation>FD Acc</translation>
    </message>
    <message>
        <source>数据帧</source>
        <translation>Data</translation>
    </message>
    <message>
        <source>远程帧</source>
        <translation>Remote</translation>
    </message>
    <message>
        <source>标准帧</source>
        <translation>Standard</translation>
    </message>
    <message>
        <source>扩展帧</source>
        <translation>Extended</translation>
    </message>
    <message>
        <source>CAN</source>
        <translation>CAN</translation>
    </message>
    <message>
        <source>FDCAN</source>
        <translation>FDCAN</translation>
    </message>
    <message>
        <source>7FF</source>
        <translation>7FF</translation>
    </message>
    <message>
        <source>turn: 0/1</source>
        <translation>turn: 0/1</translation>
    </message>
    <message>
        <source>Form</source>
        <translation>Form</translation>
    </message>
    <message>
        <source>第%1行：%2字节数据超出该帧类型的上限%3字节</source>
        <translation>Row %1: %2 data bytes, more than the %3 this frame kind carries</translation>
    </message>
</context>
<context>
    <name>CommandListModel</name>
    <message>
        <source>数据</source>
        <translation>Data</translation>
    </message>
    <message>
        <source>间隔(ms)</source>
        <translation>Interval(ms)</translation>
    </message>
    <message>
        <source>次数</source>
        <translation>Count</translation>
    </message>
</context>
<context>
    <name>ConcurrentQueuePlot</name>
    <message>
        <source>无法打开文件：%1</source>
        <translation>Cannot open file: %1</translation>
    </message>
    <message>
        <source>写入文件失败：%1</source>
        <translation>Failed to write file: %1</translation>
    </message>
    <message>
        <source>保存波形数据</source>
        <translation>Save Waveform Data</translation>
    </message>
    <message>
        <source>CSV文件 (*.csv);;所有文件 (*)</source>
        <translation>CSV files (*.csv);;All files (*)</translation>
    </message>
    <message>
        <source>警告</source>
        <translation>Warning</translation>
    </message>
    <message>
        <source>请选择保存路径</source>
        <translation>Please choose where to save</translation>
    </message>
    <message>
        <source>保存失败</source>
        <translation>Save Failed</translation>
    </message>
    <message>
        <source>保存成功</source>
        <translation>Saved</translation>
    </message>
    <message>
        <source>波形数据已保存为CSV文件：
%1</source>
        <translation>Waveform data saved as CSV file:
%1</translation>
    </message>
    <message>
        <source>X轴自动缩放</source>
        <translation>X-Axis Auto Scale</translation>
    </message>
    <message>
        <source>Y轴自动缩放</source>
        <translation>Y-Axis Auto Scale</translation>
    </message>
    <message>
        <source>自动缩放</source>
        <translation>Auto Scale</translation>
    </message>
    <message>
        <source>矩形选取框放大</source>
        <translation>Rectangle Zoom</translation>
    </message>
    <message>
        <source>保存波形原始数据</source>
        <translation>Save Raw Waveform Data</translation>
    </message>
    <message>
        <source>参数选择</source>
        <translation>Curve Selection</translation>
    </message>
    <message>
        <source>选择曲线</source>
        <translation>Select Curves</translation>
    </message>
    <message>
        <source>无可用曲线</source>
        <translation>No curves available</translation>
    </message>
    <message>
        <source>全选</source>
        <translation>Select All</translation>
    </message>
    <message>
        <source>全不选</source>
        <translation>Select None</translation>
    </message>
</context>
<context>
    <name>ConnectGroupBox</name>
    <message>
        <source>设备端口</source>
        <translation>Device Port</translation>
    </message>
    <message>
        <source>工作模式</source>
        <translation>Working Mode</translation>
    </message>
    <message>
        <source>数据域波特率</source>
        <translation>Data Field Baud Rate</translation>
    </message>
    <message>
        <source>采样点</source>
        <translation>Sampling Point</translation>
    </message>
    <message>
        <source>固件更新</source>
        <translation>FW Update</translation>
    </message>
    <message>
        <source>恢复出厂</source>
        <translation>Factory Reset</translation>
    </message>
    <message>
        <source>保存参数</source>
        <translation>Save Param</translation>
    </message>
    <message>
        <source>刷新设备</source>
        <translation>Refresh</translation>
    </message>
    <message>
        <source>更新配置</source>
        <translation>Update Config</translation>
    </message>
    <message>
        <source>自定义</source>
        <translation>Customize</translation>
    </message>
    <message>
        <source>仲裁域波特率</source>
        <translation>Arbitration Baud Rate</translation>
    </message>
    <message>
        <source>波特率</source>
        <translation>Baud Rate</translation>
    </message>
    <message>
        <source>选择文件</source>
        <translation>Select File</translation>
    </message>
    <message>
        <source>烧录文件 (*.enc)</source>
        <translation>Programming File (*.enc)</translation>
    </message>
</context>
<context>
    <name>CustomBaudDialog</name>
    <message>
        <source>仲裁域</source>
        <translation>Arbitration</translation>
    </message>
    <message>
        <source>数据域</source>
        <translation>Data field</translation>
    </message>
    <message>
        <source>%1%2须为1到%3的整数</source>
        <translation>%1 %2 must be a whole number from 1 to %3</translation>
    </message>
    <message>
        <source>分频系数</source>
        <translation>division factor</translation>
    </message>
    <message>
        <source>仲裁波特率不得大于1M</source>
        <translation>Arbitration Baud Rate shall not exceed 1M</translation>
    </message>
    <message>
        <source>%1波特率为%2 bit/s，不是整数</source>
        <translation>%1 baud rate is %2 bit/s, not a whole number</translation>
    </message>
    <message>
        <source>%1波特率%2 kbit/s：时钟%3 MHz下找不到采样点在%4%到%5%之间的分频组合</source>
        <translation>%1 baud rate %2 kbit/s: at %3 MHz no division factor and segments give a sampling point from %4% to %5%</translation>
    </message>
    <message>
        <source>%1波特率%2 kbit/s：可得到的最接近波特率为%3 kbit/s，偏差%4%，超过0.5%</source>
        <translation>%1 baud rate %2 kbit/s: the nearest rate possible is %3 kbit/s, %4% off, more than 0.5%</translation>
    </message>
    <message>
        <source>%1采样点为%2%，不得低于50%</source>
        <translation>%1 sampling point is %2%; it must be at least 50%</translation>
    </message>
    <message>
        <source>%1同步跳变宽度须为1到%2（不得大于Seg1和Seg2）</source>
        <translation>%1 sync jump width must be from 1 to %2 (not above Seg1 or Seg2)</translation>
    </message>
    <message>
        <source>非法波特率</source>
        <translation>Invaild Baud Rate</translation>
    </message>
    <message>
        <source>%1波特率须为大于0的数（kbit/s）</source>
        <translation>%1 baud rate must be a number above 0 (kbit/s)</translation>
    </message>
    <message>
        <source>%1（实际%2 kbit/s）</source>
        <translation>%1 (actual %2 kbit/s)</translation>
    </message>
    <message>
        <source>仲裁域参数不能为空</source>
        <translation>Arbitration parameters cannot be empty</translation>
    </message>
    <message>
        <source>数据域参数不能为空</source>
        <translation>Data field parameters cannot be empty</translation>
    </message>
    <message>
        <source>错误</source>
        <translation>Error</translation>
    </message>
</context>
<context>
    <name>DataListQueueSettingsDialog</name>
    <message>
        <source>队列发送设置</source>
        <translation>Queue Send Settings</translation>
    </message>
    <message>
        <source>无限循环</source>
        <translation>Infinite Loop</translation>
    </message>
    <message>
        <source>-1=无限循环；0=不执行；&gt;0=整队列顺序跑该轮数</source>
        <translation>-1=infinite loop; 0=no execution; &gt;0=run the entire queue that many times</translation>
    </message>
    <message>
        <source> ms</source>
        <translation> ms</translation>
    </message>
    <message>
        <source>新加行的默认发送间隔；行间隔填0表示不发送该行</source>
        <translation>Default send interval for new rows; set to 0 to skip sending that row</translation>
    </message>
    <message>
        <source>循环次数：</source>
        <translation>Loop Count:</translation>
    </message>
    <message>
        <source>默认发送间隔：</source>
        <translation>Default Interval:</translation>
    </message>
</context>
<context>
    <name>EDSParser</name>
    <message>
        <source>第 %1 行：%2</source>
        <translation>Line %1: %2</translation>
    </message>
    <message>
        <source>无法打开EDS文件: 不是普通文件 %1</source>
        <translation>Cannot open EDS file: not a regular file %1</translation>
    </message>
    <message>
        <source>无法打开EDS文件: 文件过大 (%1 字节，上限 %2 字节)</source>
        <translation>Cannot open EDS file: file too large (%1 bytes, limit %2 bytes)</translation>
    </message>
    <message>
        <source>无法打开EDS文件: 文件过大 (上限 %1 字节)</source>
        <translation>Cannot open EDS file: file too large (limit %1 bytes)</translation>
    </message>
    <message>
        <source>含有 NUL 字符，不是文本文件</source>
        <translation>contains NUL characters, not a text file</translation>
    </message>
    <message>
        <source>对象索引 %1 不在 1 到 FFFF 之间</source>
        <translation>object index %1 is not between 1 and FFFF</translation>
    </message>
    <message>
        <source>子索引 %1 大于 FF</source>
        <translation>sub-index %1 is greater than FF</translation>
    </message>
    <message>
        <source>段 %1 重复，第 %2 行已有</source>
        <translation>section %1 repeated, already at line %2</translation>
    </message>
    <message>
        <source>%1 不是数字: %2</source>
        <translation>%1 is not a number: %2</translation>
    </message>
    <message>
        <source>%1 不在 0 到 %2 之间: %3</source>
        <translation>%1 is not between 0 and %2: %3</translation>
    </message>
    <message>
        <source>没有对象段，不是EDS文件</source>
        <translation>no object sections, not an EDS file</translation>
    </message>
    <message>
        <source>子索引段没有对象段 [%1]</source>
        <translation>sub-index section without its object section [%1]</translation>
    </message>
    <message>
        <source>子索引段与第 %1 行的 CompactSubObj 重复</source>
        <translation>sub-index section repeats the CompactSubObj of line %1</translation>
    </message>
</context>
<context>
    <name>EDSTreeModel</name>
    <message>
        <source>主索引</source>
        <translation>Index</translation>
    </message>
    <message>
        <source>子索引</source>
        <translation>SubIndex</translation>
    </message>
    <message>
        <source>参数名称</source>
        <translation>ParameterName</translation>
    </message>
    <message>
        <source>对象类型</source>
        <translation>ObjectType</translation>
    </message>
    <message>
        <source>数据类型</source>
        <translation>DataType</translation>
    </message>
    <message>
        <source>访问类型</source>
        <translation>AccessType</translation>
    </message>
    <message>
        <source>实际值</source>
        <translation>RealValue</translation>
    </message>
    <message>
        <source>默认值</source>
        <translation>DefaultValue</translation>
    </message>
    <message>
        <source>PDO映射</source>
        <translation>PDO Mapping</translation>
    </message>
</context>
<context>
    <name>FdcanAdapterControl</name>
    <message>
        <source>固件文件无法打开：%1</source>
        <translation>Cannot open the firmware file: %1</translation>
    </message>
    <message>
        <source>固件文件无法读取：%1</source>
        <translation>Cannot read the firmware file: %1</translation>
    </message>
    <message>
        <source>固件文件为空</source>
        <translation>The firmware file is empty</translation>
    </message>
    <message>
        <source>固件包%1/%2未被确认（代码%3）：%4</source>
        <translation>Firmware packet %1 of %2 not acknowledged (code %3): %4</translation>
    </message>
    <message>
        <source>升级结束命令未被确认（代码%1）：%2</source>
        <translation>End of upgrade not acknowledged (code %1): %2</translation>
    </message>
</context>
<context>
    <name>FirmwareDialog</name>
    <message>
        <source>读版本</source>
        <translation>Read Version</translation>
    </message>
    <message>
        <source>固件选择</source>
        <translation>Select</translation>
    </message>
    <message>
        <source>固件升级</source>
        <translation>Upgrade</translation>
    </message>
    <message>
        <source>固件版本:
</source>
        <translation>Firmware Version:
</translation>
    </message>
    <message>
        <source>
固件名称:
</source>
        <translation>
Firmware Name:
</translation>
    </message>
    <message>
        <source>
固件版本:
</source>
        <translation>
Firmware Version:
</translation>
    </message>
    <message>
        <source>
固件名称:[升级成功]
</source>
        <translation>
Firmware Name:[upgrade succeeded]
</translation>
    </message>
    <message>
        <source>FDCAN固件升级</source>
        <translation>FDCAN Firmware Upgrade</translation>
    </message>
    <message>
        <source>电机固件升级</source>
        <translation>Motor Firmware Upgrade</translation>
    </message>
    <message>
        <source>
升级失败：</source>
        <translation>
Upgrade failed: </translation>
    </message>
</context>
<context>
    <name>FirmwareGroupBox</name>
    <message>
        <source>电机固件升级</source>
        <translation>Motor Firmware</translation>
    </message>
    <message>
        <source>读版本</source>
        <translation>Read Version</translation>
    </message>
    <message>
        <source>固件选择</source>
        <translation>Select</translation>
    </message>
    <message>
        <source>固件升级</source>
        <translation>Upgrade</translation>
    </message>
    <message>
        <source>固件名称</source>
        <translation>Firmware Name</translation>
    </message>
</context>
<context>
    <name>HorizontalProgressFlow</name>
    <message>
        <source>任务进度</source>
        <translation>Task Progress</translation>
    </message>
    <message>
        <source>总体:</source>
        <translation>Overall:</translation>
    </message>
</context>
<context>
    <name>JZChat</name>
    <message>
        <source>Jovra智能chat</source>
        <translation>Jovra Smart Chat</translation>
    </message>
    <message>
        <source>对话内容将显示在这里...</source>
        <translation>The conversation will appear here...</translation>
    </message>
    <message>
        <source>输入消息...</source>
        <translation>Type a message...</translation>
    </message>
    <message>
        <source>发送</source>
        <translation>Send</translation>
    </message>
    <message>
        <source>&lt;b&gt;上帝:&lt;/b&gt; </source>
        <translation>&lt;b&gt;Me:&lt;/b&gt; </translation>
    </message>
    <message>
        <source>错误: Python进程未运行!</source>
        <translation>Error: the chatbot program is not running!</translation>
    </message>
</context>
<context>
    <name>MainWindow</name>
    <message>
        <source>校准</source>
        <translation>Calibration</translation>
    </message>
    <message>
        <source>质量分析</source>
        <translation>Quality Analysis</translation>
    </message>
    <message>
        <source>CANOpen</source>
        <translation>CANOpen</translation>
    </message>
    <message>
        <source>PDO映射</source>
        <translation>PDO Mapping</translation>
    </message>
    <message>
        <source>测试</source>
        <translation>Test</translation>
    </message>
    <message>
        <source>JZ调试工具</source>
        <translation>JZ Debug Tool</translation>
    </message>
    <message>
        <source>通讯设置</source>
        <translation>Communication Settings</translation>
    </message>
    <message>
        <source>4800</source>
        <translation>4800</translation>
    </message>
    <message>
        <source>9600</source>
        <translation>9600</translation>
    </message>
    <message>
        <source>14400</source>
        <translation>14400</translation>
    </message>
    <message>
        <source>19200</source>
        <translation>19200</translation>
    </message>
    <message>
        <source>28800</source>
        <translation>28800</translation>
    </message>
    <message>
        <source>38400</source>
        <translation>38400</translation>
    </message>
    <message>
        <source>57600</source>
        <translation>57600</translation>
    </message>
    <message>
        <source>115200</source>
        <translation>115200</translation>
    </message>
    <message>
        <source>256000</source>
        <translation>256000</translation>
    </message>
    <message>
        <source>460800</source>
        <translation>460800</translation>
    </message>
    <message>
        <source>921600</source>
        <translation>921600</translation>
    </message>
    <message>
        <source>4000000</source>
        <translation>4000000</translation>
    </message>
    <message>
        <source>打开设备</source>
        <translation>Open Device</translation>
    </message>
    <message>
        <source>波特率:</source>
        <translation>Baud Rate:</translation>
    </message>
    <message>
        <source>刷新设备</source>
        <translation>Refresh</translation>
    </message>
    <message>
        <source>串口接收</source>
        <translation>UART reception</translation>
    </message>
    <message>
        <source>USB模式</source>
        <translation>USB Mode</translation>
    </message>
    <message>
        <source>CAN ID:</source>
        <translation>CAN ID:</translation>
    </message>
    <message>
        <source>固件升级</source>
        <translation>Upgrade</translation>
    </message>
    <message>
        <source>电机侧编码器</source>
        <translation>primaryEncdr</translation>
    </message>
    <message>
        <source>参数预设</source>
        <translation>Parameter Preset</translation>
    </message>
    <message>
        <source>参数导出</source>
        <translation>Export</translation>
    </message>
    <message>
        <source>参数导入</source>
        <translation>Import</translation>
    </message>
    <message>
        <source>清空数据</source>
        <translation>Clear Data</translation>
    </message>
    <message>
        <source>设备配置</source>
        <translation>Dev Cfg</translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;&lt;br/&gt;&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;&lt;br/&gt;&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>发送</source>
        <translation>Send</translation>
    </message>
    <message>
        <source>队列发送</source>
        <translation>Queue Tx</translation>
    </message>
    <message>
        <source>串口</source>
        <translation>Serial Port</translation>
    </message>
    <message>
        <source>总线占用率</source>
        <translation>Bus Load</translation>
    </message>
    <message>
        <source>导出数据</source>
        <translation>Export</translation>
    </message>
    <message>
        <source>帧ID(HEX)</source>
        <translation>ID (HEX)</translation>
    </message>
    <message>
        <source>数据</source>
        <translation>Data</translation>
    </message>
    <message>
        <source>数据报文长度(0~8)</source>
        <translation>Data length (0~8)</translation>
    </message>
    <message>
        <source>数据区(输入十六进制数据 每两位数据间使用空格隔开)</source>
        <translation>Data (hexadecimal, a space between every two digits)</translation>
    </message>
    <message>
        <source>数据报文长度(0~8,12,16,20,24,32,48,64)</source>
        <translation>Data length (0~8,12,16,20,24,32,48,64)</translation>
    </message>
    <message>
        <source>FD加速</source>
        <translation>FD Acc</translation>
    </message>
    <message>
        <source>ID递增</source>
        <translation>ID Incr.</translation>
    </message>
    <message>
        <source>ms</source>
        <translation>ms</translation>
    </message>
    <message>
        <source>帧类型</source>
        <translation>Type</translation>
    </message>
    <message>
        <source>帧格式</source>
        <translation>Format</translation>
    </message>
    <message>
        <source>发送次数</source>
        <translation>Send Times</translation>
    </message>
    <message>
        <source>数据帧</source>
        <translation>Data</translation>
    </message>
    <message>
        <source>远程帧</source>
        <translation>Remote</translation>
    </message>
    <message>
        <source>数据递增</source>
        <translation>Data Incr.</translation>
    </message>
    <message>
        <source>标准帧</source>
        <translation>Standard</translation>
    </message>
    <message>
        <source>扩展帧</source>
        <translation>Extended</translation>
    </message>
    <message>
        <source>停止</source>
        <translation>Stop</translation>
    </message>
    <message>
        <source>发送间隔</source>
        <translation>Send Interval</translation>
    </message>
    <message>
        <source>CAN</source>
        <translation>CAN</translation>
    </message>
    <message>
        <source>电机参数</source>
        <translation>Motor Parameters</translation>
    </message>
    <message>
        <source>相电阻（R）:</source>
        <translation>PhaseRes(R):</translation>
    </message>
    <message>
        <source>参数标定</source>
        <translation>Param Cali</translation>
    </message>
    <message>
        <source>相电感（L）:</source>
        <translation>PhaseInd(L):</translation>
    </message>
    <message>
        <source>磁 链（λ）:</source>
        <translation>FluxLinkage(λ):</translation>
    </message>
    <message>
        <source>粘滞系数:</source>
        <translation>Fri Coeff.:</translation>
    </message>
    <message>
        <source>转动惯量:</source>
        <translation>Inertia:</translation>
    </message>
    <message>
        <source>控制幅值</source>
        <translation>Control Amplitude</translation>
    </message>
    <message>
        <source>rad</source>
        <translation>rad</translation>
    </message>
    <message>
        <source>KT_OUT:</source>
        <translation>KT_OUT:</translation>
    </message>
    <message>
        <source>KP_MAX:</source>
        <translation>KP_MAX:</translation>
    </message>
    <message>
        <source>PMAX:</source>
        <translation>PMAX:</translation>
    </message>
    <message>
        <source>N*m</source>
        <translation>N*m</translation>
    </message>
    <message>
        <source>阻尼因子:</source>
        <translation>Damping Factor:</translation>
    </message>
    <message>
        <source>齿轮系数:</source>
        <translation>Gear Ratio:</translation>
    </message>
    <message>
        <source>VMAX:</source>
        <translation>VMAX:</translation>
    </message>
    <message>
        <source>TMAX:</source>
        <translation>TMAX:</translation>
    </message>
    <message>
        <source>rad/s</source>
        <translation>rad/s</translation>
    </message>
    <message>
        <source>KD_MAX:</source>
        <translation>KD_MAX:</translation>
    </message>
    <message>
        <source>控制设置</source>
        <translation>Control Settings</translation>
    </message>
    <message>
        <source>控制模式:</source>
        <translation>Control Mode:</translation>
    </message>
    <message>
        <source>1:MIT模式</source>
        <translation>1: MIT Mode</translation>
    </message>
    <message>
        <source>2:位置速度模式</source>
        <translation>2: Pos-Spd Mode</translation>
    </message>
    <message>
        <source>3:速度模式</source>
        <translation>3: Velocity Mode</translation>
    </message>
    <message>
        <source>4:PVT模式</source>
        <translation>4: PVT Mode</translation>
    </message>
    <message>
        <source>5:周期位置模式</source>
        <translation>5: Cycle-Pos Mode</translation>
    </message>
    <message>
        <source>6:周期速度模式</source>
        <translation>6: Cycle-Vel Mode</translation>
    </message>
    <message>
        <source>7:周期扭矩模式</source>
        <translation>7: Cycle-Tor Mode</translation>
    </message>
    <message>
        <source>电流带宽:</source>
        <translation>Current BW:</translation>
    </message>
    <message>
        <source>速度 KP:</source>
        <translation>Velocity KP:</translation>
    </message>
    <message>
        <source>速度 KI:</source>
        <translation>Velocity KI:</translation>
    </message>
    <message>
        <source>位置 KP:</source>
        <translation>Position KP:</translation>
    </message>
    <message>
        <source>位置 KI:</source>
        <translation>Position KI:</translation>
    </message>
    <message>
        <source>驱动参数</source>
        <translation>Drive Parameters</translation>
    </message>
    <message>
        <source>k rad/s^2</source>
        <translation>k rad/s^2</translation>
    </message>
    <message>
        <source>V</source>
        <translation>V</translation>
    </message>
    <message>
        <source>加速度:</source>
        <translation>Acc:</translation>
    </message>
    <message>
        <source>fbw:</source>
        <translation>fbw:</translation>
    </message>
    <message>
        <source>%</source>
        <translation>%</translation>
    </message>
    <message>
        <source>欠压:</source>
        <translation>UV:</translation>
    </message>
    <message>
        <source>极对数:</source>
        <translation>Npp:</translation>
    </message>
    <message>
        <source>限速:</source>
        <translation>Spd Limit:</translation>
    </message>
    <message>
        <source>减速度:</source>
        <translation>Dec:</translation>
    </message>
    <message>
        <source>过温:</source>
        <translation>OT:</translation>
    </message>
    <message>
        <source>减速比:</source>
        <translation>Gr:</translation>
    </message>
    <message>
        <source>过压:</source>
        <translation>OV:</translation>
    </message>
    <message>
        <source>Ki_velocity:</source>
        <translation>Ki_velocity:</translation>
    </message>
    <message>
        <source>Ki_current:</source>
        <translation>Ki_current:</translation>
    </message>
    <message>
        <source>过流:</source>
        <translation>OC:</translation>
    </message>
    <message>
        <source>通讯参数</source>
        <translation>Communication Parameters</translation>
    </message>
    <message>
        <source>CAN Baud:</source>
        <translation>CAN Baud:</translation>
    </message>
    <message>
        <source>CAN Timeout:</source>
        <translation>CAN Timeout:</translation>
    </message>
    <message>
        <source>0x</source>
        <translation>0x</translation>
    </message>
    <message>
        <source>Master ID:</source>
        <translation>Master ID:</translation>
    </message>
    <message>
        <source>1 = 50us</source>
        <translation>1 = 50us</translation>
    </message>
    <message>
        <source>读参数</source>
        <translation>Read Parameters</translation>
    </message>
    <message>
        <source>写参数</source>
        <translation>Write Parameters</translation>
    </message>
    <message>
        <source>子版本号:</source>
        <translation>Sub-version Number:</translation>
    </message>
    <message>
        <source>反馈报文</source>
        <translation>Feedback Frame</translation>
    </message>
    <message>
        <source>D0[7:4]</source>
        <translation>D0[7:4]</translation>
    </message>
    <message>
        <source>D0[3:0]</source>
        <translation>D0[3:0]</translation>
    </message>
    <message>
        <source>D1</source>
        <translation>D1</translation>
    </message>
    <message>
        <source>D2</source>
        <translation>D2</translation>
    </message>
    <message>
        <source>D3</source>
        <translation>D3</translation>
    </message>
    <message>
        <source>D4[7:4]</source>
        <translation>D4[7:4]</translation>
    </message>
    <message>
        <source>D4[3:0]</source>
        <translation>D4[3:0]</translation>
    </message>
    <message>
        <source>D5</source>
        <translation>D5</translation>
    </message>
    <message>
        <source>D6</source>
        <translation>D6</translation>
    </message>
    <message>
        <source>D7</source>
        <translation>D7</translation>
    </message>
    <message>
        <source>ID 表示控制器的ID，取CAN_ID的低8位
ERR表示状态，对应状态类型为：
0——失能；1——使能；2——电机侧未识别；
3——输出轴未识别；5——读取编码器错误；
7——读取编码器错误；8——超压；9——欠压；
A——过电流；B——MOS过温；E——过载；
C——电机线圈过温；D——通讯丢失；</source>
        <translation>ID is the controller&apos;s ID, the low 8 bits of CAN_ID
ERR is the state, with these state types:
0 - disabled; 1 - enabled; 2 - motor side not recognised;
3 - output shaft not recognised; 5 - encoder read error;
7 - encoder read error; 8 - overvoltage; 9 - undervoltage;
A - overcurrent; B - MOS overtemperature; E - overload;
C - motor coil overtemperature; D - communication lost;</translation>
    </message>
    <message>
        <source>POS 表示电机的位置信息，单位rad
VEL表示电机的速度信息，单位rad/s
T 表示电机的扭矩信息，单位N-m
T_MOS表示驱动上MOS的平均温度，单位℃
T_Rotor 表示电机内部线圈的平均温度，单位℃
位置、速度和扭矩采用线性映射的关系将浮点型数据转换成有符号的定点数据，其中位置采用16位数据，速度和扭矩均使用12位。</source>
        <translation>POS is the motor&apos;s position, in rad
VEL is the motor&apos;s velocity, in rad/s
T is the motor&apos;s torque, in N-m
T_MOS is the average temperature of the drive&apos;s MOSFETs, in ℃
T_Rotor is the average temperature of the motor&apos;s coils, in ℃
Position, velocity and torque are mapped linearly from floating point to signed fixed-point values: 16 bits for the position, 12 bits each for velocity and torque.</translation>
    </message>
    <message>
        <source>参数设置</source>
        <translation>Parameter Settings</translation>
    </message>
    <message>
        <source>校准实时曲线</source>
        <translation>Calibration Live Curve</translation>
    </message>
    <message>
        <source>调试</source>
        <translation>Debug</translation>
    </message>
    <message>
        <source>位置</source>
        <translation>Position</translation>
    </message>
    <message>
        <source>位置：</source>
        <translation>Position:</translation>
    </message>
    <message>
        <source>0.000000</source>
        <translation>0.000000</translation>
    </message>
    <message>
        <source>速度</source>
        <translation>Velocity</translation>
    </message>
    <message>
        <source>速度：</source>
        <translation>Velocity:</translation>
    </message>
    <message>
        <source>扭矩</source>
        <translation>Torque</translation>
    </message>
    <message>
        <source>扭矩：</source>
        <translation>Torque:</translation>
    </message>
    <message>
        <source>显示点数：</source>
        <translation>Visible Points:</translation>
    </message>
    <message>
        <source>显示全部历史</source>
        <translation>Full History</translation>
    </message>
    <message>
        <source>CAN ID</source>
        <translation>CAN ID</translation>
    </message>
    <message>
        <source>电机模式</source>
        <translation>Motor Mode</translation>
    </message>
    <message>
        <source>失能</source>
        <translation>Disable</translation>
    </message>
    <message>
        <source>使能</source>
        <translation>Enable</translation>
    </message>
    <message>
        <source>保存零点</source>
        <translation>Save Zero</translation>
    </message>
    <message>
        <source>MIN
-10</source>
        <translation>MIN
-10</translation>
    </message>
    <message>
        <source>MAX
10</source>
        <translation>MAX
10</translation>
    </message>
    <message>
        <source>MIN
0</source>
        <translation>MIN
0</translation>
    </message>
    <message>
        <source>MAX
500</source>
        <translation>MAX
500</translation>
    </message>
    <message>
        <source>Nm/r</source>
        <translation>Nm/r</translation>
    </message>
    <message>
        <source>KP：</source>
        <translation>KP：</translation>
    </message>
    <message>
        <source>MAX
5</source>
        <translation>MAX
5</translation>
    </message>
    <message>
        <source>Nms/r</source>
        <translation>Nms/r</translation>
    </message>
    <message>
        <source>KD：</source>
        <translation>KD：</translation>
    </message>
    <message>
        <source>MIN
-12.5</source>
        <translation>MIN
-12.5</translation>
    </message>
    <message>
        <source>MAX
12.5</source>
        <translation>MAX
12.5</translation>
    </message>
    <message>
        <source>MIN
-30</source>
        <translation>MIN
-30</translation>
    </message>
    <message>
        <source>MAX
30</source>
        <translation>MAX
30</translation>
    </message>
    <message>
        <source>转速：</source>
        <translation>Speed:</translation>
    </message>
    <message>
        <source>0</source>
        <translation>0</translation>
    </message>
    <message>
        <source>rpm</source>
        <translation>rpm</translation>
    </message>
    <message>
        <source>%FS</source>
        <translation>%FS</translation>
    </message>
    <message>
        <source>I</source>
        <translation>I</translation>
    </message>
    <message>
        <source>P</source>
        <translation>P</translation>
    </message>
    <message>
        <source>MAX
1</source>
        <translation>MAX
1</translation>
    </message>
    <message>
        <source>电流：</source>
        <translation>Current:</translation>
    </message>
    <message>
        <source>清除</source>
        <translation>Clear</translation>
    </message>
    <message>
        <source>状态</source>
        <translation>Status</translation>
    </message>
    <message>
        <source>更新</source>
        <translation>Update</translation>
    </message>
    <message>
        <source>驱动温度</source>
        <translation>Drive °C</translation>
    </message>
    <message>
        <source>周期发送</source>
        <translation>Periodic</translation>
    </message>
    <message>
        <source>Na</source>
        <translation>Na</translation>
    </message>
    <message>
        <source>调试帧数据</source>
        <translation>Debug Frame Data</translation>
    </message>
    <message>
        <source>电机温度</source>
        <translation>Motor °C</translation>
    </message>
    <message>
        <source>00 00 00 00 00 00 00 00</source>
        <translation>00 00 00 00 00 00 00 00</translation>
    </message>
    <message>
        <source>推荐先读取参数再进行调试</source>
        <translation>Read parameters first, then debug.</translation>
    </message>
    <message>
        <source>数据源：</source>
        <translation>Data Source:</translation>
    </message>
    <message>
        <source>EDS设备描述文件</source>
        <translation>EDS Device Description File</translation>
    </message>
    <message>
        <source>文件路径：</source>
        <translation>File Path:</translation>
    </message>
    <message>
        <source>浏览</source>
        <translation>Browse</translation>
    </message>
    <message>
        <source>加载索引信息</source>
        <translation>Load Index Info</translation>
    </message>
    <message>
        <source>预操作</source>
        <translation>Pre-Op</translation>
    </message>
    <message>
        <source>通讯复位</source>
        <translation>Rst Comm</translation>
    </message>
    <message>
        <source>操作</source>
        <translation>Operate</translation>
    </message>
    <message>
        <source>当前状态</source>
        <translation>NMT State</translation>
    </message>
    <message>
        <source>SDO</source>
        <translation>SDO</translation>
    </message>
    <message>
        <source>十六进制</source>
        <translation>Hexadecimal</translation>
    </message>
    <message>
        <source>索引</source>
        <translation>Index</translation>
    </message>
    <message>
        <source>子索引</source>
        <translation>Sub-index</translation>
    </message>
    <message>
        <source>读取</source>
        <translation>Read</translation>
    </message>
    <message>
        <source>写入</source>
        <translation>Write</translation>
    </message>
    <message>
        <source>读取数据</source>
        <translation>Read Data</translation>
    </message>
    <message>
        <source>读取结果</source>
        <translation>Read Result</translation>
    </message>
    <message>
        <source>写入数据</source>
        <translation>Write Data</translation>
    </message>
    <message>
        <source>数据类型</source>
        <translation>Data Type</translation>
    </message>
    <message>
        <source>数据长度</source>
        <translation>Data Length</translation>
    </message>
    <message>
        <source>COB-ID</source>
        <translation>COB-ID</translation>
    </message>
    <message>
        <source>DLC</source>
        <translation>DLC</translation>
    </message>
    <message>
        <source>节点ID</source>
        <translation>Node ID</translation>
    </message>
    <message>
        <source>映射对象：</source>
        <translation>Mapping Object:</translation>
    </message>
    <message>
        <source>将上方的条目拖入下方的PDO中完成映射，每个PDO最多8个字节；拖出PDO即取消映射</source>
        <translation>Drag entries from above into a PDO below to map them, at most 8 bytes per PDO; drag them out of the PDO to unmap</translation>
    </message>
    <message>
        <source>PDO1</source>
        <translation>PDO1</translation>
    </message>
    <message>
        <source>PDO2</source>
        <translation>PDO2</translation>
    </message>
    <message>
        <source>PDO3</source>
        <translation>PDO3</translation>
    </message>
    <message>
        <source>PDO4</source>
        <translation>PDO4</translation>
    </message>
    <message>
        <source>配置PDO</source>
        <translation>Configure PDO</translation>
    </message>
    <message>
        <source>扭矩波形</source>
        <translation>Torque Waveform</translation>
    </message>
    <message>
        <source>关于</source>
        <translation>About</translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;&lt;span style=&quot; font-size:14pt; font-weight:700;&quot;&gt;kestrane v2.1.9.4&lt;/span&gt;&lt;/p&gt;&lt;p&gt;一体化关节电机驱动的调试、标定、固件升级与生产工具。&lt;/p&gt;&lt;p&gt;&lt;span style=&quot; font-weight:700;&quot;&gt;快捷键&lt;/span&gt;&lt;/p&gt;&lt;table cellspacing=&quot;2&quot; cellpadding=&quot;2&quot;&gt;&lt;tr&gt;&lt;td&gt;F1&lt;/td&gt;&lt;td&gt;CAN发送队列&lt;/td&gt;&lt;/tr&gt;&lt;tr&gt;&lt;td&gt;F2&lt;/td&gt;&lt;td&gt;设备配置&lt;/td&gt;&lt;/tr&gt;&lt;tr&gt;&lt;td&gt;F3&lt;/td&gt;&lt;td&gt;串口发送队列&lt;/td&gt;&lt;/tr&gt;&lt;tr&gt;&lt;td&gt;F4&lt;/td&gt;&lt;td&gt;特殊电机选择&lt;/td&gt;&lt;/tr&gt;&lt;tr&gt;&lt;td&gt;F8&lt;/td&gt;&lt;td&gt;电机固件升级&lt;/td&gt;&lt;/tr&gt;&lt;tr&gt;&lt;td&gt;F9&lt;/td&gt;&lt;td&gt;FDCAN模块固件升级&lt;/td&gt;&lt;/tr&gt;&lt;tr&gt;&lt;td&gt;PgUp&lt;/td&gt;&lt;td&gt;上一页&lt;/td&gt;&lt;/tr&gt;&lt;tr&gt;&lt;td&gt;PgDn&lt;/td&gt;&lt;td&gt;下一页&lt;/td&gt;&lt;/tr&gt;&lt;/table&gt;&lt;p&gt;&lt;span style=&quot; font-weight:700;&quot;&gt;文档&lt;/span&gt;&lt;/p&gt;&lt;p&gt;使用说明见程序附带的 README.md；CANopen对象字典以加载的EDS文件为准。&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;&lt;span style=&quot; font-size:14pt; font-weight:700;&quot;&gt;kestrane v2.1.9.4&lt;/span&gt;&lt;/p&gt;&lt;p&gt;Debugging, calibration, firmware upgrade and production tool for integrated joint motor drives.&lt;/p&gt;&lt;p&gt;&lt;span style=&quot; font-weight:700;&quot;&gt;Shortcuts&lt;/span&gt;&lt;/p&gt;&lt;table cellspacing=&quot;2&quot; cellpadding=&quot;2&quot;&gt;&lt;tr&gt;&lt;td&gt;F1&lt;/td&gt;&lt;td&gt;CAN Transmit Queue&lt;/td&gt;&lt;/tr&gt;&lt;tr&gt;&lt;td&gt;F2&lt;/td&gt;&lt;td&gt;Dev Cfg&lt;/td&gt;&lt;/tr&gt;&lt;tr&gt;&lt;td&gt;F3&lt;/td&gt;&lt;td&gt;COM Sending Queue&lt;/td&gt;&lt;/tr&gt;&lt;tr&gt;&lt;td&gt;F4&lt;/td&gt;&lt;td&gt;Special Motor Selection&lt;/td&gt;&lt;/tr&gt;&lt;tr&gt;&lt;td&gt;F8&lt;/td&gt;&lt;td&gt;Motor Firmware Upgrade&lt;/td&gt;&lt;/tr&gt;&lt;tr&gt;&lt;td&gt;F9&lt;/td&gt;&lt;td&gt;FDCAN Module Firmware Upgrade&lt;/td&gt;&lt;/tr&gt;&lt;tr&gt;&lt;td&gt;PgUp&lt;/td&gt;&lt;td&gt;Previous Page&lt;/td&gt;&lt;/tr&gt;&lt;tr&gt;&lt;td&gt;PgDn&lt;/td&gt;&lt;td&gt;Next Page&lt;/td&gt;&lt;/tr&gt;&lt;/table&gt;&lt;p&gt;&lt;span style=&quot; font-weight:700;&quot;&gt;Documents&lt;/span&gt;&lt;/p&gt;&lt;p&gt;See the README.md that comes with the program for instructions; the CANopen object dictionary follows the loaded EDS file.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>设置</source>
        <translation>Settings</translation>
    </message>
    <message>
        <source>通道1</source>
        <translation>Channel 1</translation>
    </message>
    <message>
        <source>通道2</source>
        <translation>Channel 2</translation>
    </message>
    <message>
        <source>调试时启用CAN分析仪</source>
        <translation>Enable CAN Analyzer for Debugging</translation>
    </message>
    <message>
        <source>通道号：</source>
        <translation>Channel Num:</translation>
    </message>
    <message>
        <source>固件防呆</source>
        <translation>Firmware Update Protection</translation>
    </message>
    <message>
        <source>串口透传</source>
        <translation>Serial Passthrough</translation>
    </message>
    <message>
        <source>齿轮减速比：</source>
        <translation>Gear Ratio:</translation>
    </message>
    <message>
        <source>从动齿</source>
        <translation>Driven Gear</translation>
    </message>
    <message>
        <source>主动齿</source>
        <translation>Driving Gear</translation>
    </message>
    <message>
        <source>新协议</source>
        <translation>New Protocol</translation>
    </message>
    <message>
        <source>验证码确认</source>
        <translation>Verification code confirmation</translation>
    </message>
    <message>
        <source>写参数后回读校验</source>
        <translation>Verify parameters after write (read-back check)</translation>
    </message>
    <message>
        <source>扫描设备</source>
        <translation>Scan Device</translation>
    </message>
    <message>
        <source>crash</source>
        <translation>crash</translation>
    </message>
    <message>
        <source>反馈数据</source>
        <translation>Feedback Data</translation>
    </message>
    <message>
        <source>●</source>
        <translation>●</translation>
    </message>
    <message>
        <source>0℃</source>
        <translation>0℃</translation>
    </message>
    <message>
        <source>fdcan升级</source>
        <translation>fdcan UG</translation>
    </message>
    <message>
        <source>子crash</source>
        <translation>Sub Crash</translation>
    </message>
    <message>
        <source>栈溢出</source>
        <translation>Stack Overflow</translation>
    </message>
    <message>
        <source>栈溢出2</source>
        <translation>Stack Overflow 2</translation>
    </message>
    <message>
        <source>一键标定</source>
        <translation>Auto Cal</translation>
    </message>
    <message>
        <source>Init</source>
        <translation>Init</translation>
    </message>
    <message>
        <source>PDO</source>
        <translation>PDO</translation>
    </message>
    <message>
        <source>映射索引</source>
        <translation>Map Index</translation>
    </message>
    <message>
        <source>映射子索引</source>
        <translation>Sub-index</translation>
    </message>
    <message>
        <source>对象位数</source>
        <translation>Object Bits</translation>
    </message>
    <message>
        <source>配置</source>
        <translation>Config</translation>
    </message>
    <message>
        <source>禁止时间</source>
        <translation>Inhibit Time</translation>
    </message>
    <message>
        <source>传输类型</source>
        <translation>Tx Type</translation>
    </message>
    <message>
        <source>1ms</source>
        <translation>1ms</translation>
    </message>
    <message>
        <source>0.1ms</source>
        <translation>0.1ms</translation>
    </message>
    <message>
        <source>事件定时器</source>
        <translation>Evt Timer</translation>
    </message>
    <message>
        <source>PDO编号</source>
        <translation>PDO No.</translation>
    </message>
    <message>
        <source>数据个数</source>
        <translation>Data Count</translation>
    </message>
    <message>
        <source>禁用串口</source>
        <translation>Disable Serial Port</translation>
    </message>
    <message>
        <source>下一步</source>
        <translation>Next</translation>
    </message>
    <message>
        <source>测试1</source>
        <translation>Test 1</translation>
    </message>
    <message>
        <source>测试2</source>
        <translation>Test 2</translation>
    </message>
    <message>
        <source>老版本</source>
        <translation>Old Version</translation>
    </message>
    <message>
        <source>一键调制</source>
        <translation>Modulate</translation>
    </message>
    <message>
        <source>校准验证</source>
        <translation>Cal Check</translation>
    </message>
    <message>
        <source>更新检测</source>
        <translation>Update Check</translation>
    </message>
    <message>
        <source>simulate</source>
        <translation>simulate</translation>
    </message>
    <message>
        <source>编码器检测</source>
        <translation>Enc Check</translation>
    </message>
    <message>
        <source>隐藏</source>
        <translation>Hide</translation>
    </message>
    <message>
        <source>Even</source>
        <translation>Even</translation>
    </message>
    <message>
        <source>None</source>
        <translation>None</translation>
    </message>
    <message>
        <source>Odd</source>
        <translation>Odd</translation>
    </message>
    <message>
        <source>Mark</source>
        <translation>Mark</translation>
    </message>
    <message>
        <source>Space</source>
        <translation>Space</translation>
    </message>
    <message>
        <source>停止位:</source>
        <translation>Stop Bits:</translation>
    </message>
    <message>
        <source>校验位:</source>
        <translation>Parity:</translation>
    </message>
    <message>
        <source>5</source>
        <translation>5</translation>
    </message>
    <message>
        <source>6</source>
        <translation>6</translation>
    </message>
    <message>
        <source>7</source>
        <translation>7</translation>
    </message>
    <message>
        <source>8</source>
        <translation>8</translation>
    </message>
    <message>
        <source>9</source>
        <translation>9</translation>
    </message>
    <message>
        <source>1</source>
        <translation>1</translation>
    </message>
    <message>
        <source>1.5</source>
        <translation>1.5</translation>
    </message>
    <message>
        <source>2</source>
        <translation>2</translation>
    </message>
    <message>
        <source>数据位:</source>
        <translation>Data Bits:</translation>
    </message>
    <message>
        <source>串口号:</source>
        <translation>Port:</translation>
    </message>
    <message>
        <source>无</source>
        <translation>None</translation>
    </message>
    <message>
        <source>Marlet波特率</source>
        <translation>Marlet Baud</translation>
    </message>
    <message>
        <source>kbps</source>
        <translation>kbps</translation>
    </message>
    <message>
        <source>Tolvex配置</source>
        <translation>Tolvex Config</translation>
    </message>
    <message>
        <source>通道占用率</source>
        <translation>Channel Occupancy</translation>
    </message>
    <message>
        <source>当前占用率:</source>
        <translation>Current Occupancy:</translation>
    </message>
    <message>
        <source>POS</source>
        <translation>POS</translation>
    </message>
    <message>
        <source>TOR</source>
        <translation>TOR</translation>
    </message>
    <message>
        <source>VEL</source>
        <translation>VEL</translation>
    </message>
    <message>
        <source>SN码</source>
        <translation>SN Code</translation>
    </message>
    <message>
        <source>读SN失败</source>
        <translation>Failed to read the SN</translation>
    </message>
    <message>
        <source>写SN失败</source>
        <translation>Failed to write the SN</translation>
    </message>
    <message>
        <source>写SN成功</source>
        <translation>SN written</translation>
    </message>
    <message>
        <source>未读取</source>
        <translation>Not Read</translation>
    </message>
    <message>
        <source>minTorCheck</source>
        <translation>Min Torque Check</translation>
    </message>
    <message>
        <source>检测</source>
        <translation>Check</translation>
    </message>
    <message>
        <source>最大值</source>
        <translation>Max</translation>
    </message>
    <message>
        <source>间隔</source>
        <translation>Interval</translation>
    </message>
    <message>
        <source>最小值</source>
        <translation>Min</translation>
    </message>
    <message>
        <source>步长</source>
        <translation>Step</translation>
    </message>
    <message>
        <source>自动化</source>
        <translation>Automation</translation>
    </message>
    <message>
        <source>规则选择</source>
        <translation>Select Rules</translation>
    </message>
    <message>
        <source>未选择规则文件</source>
        <translation>No Rule File Selected</translation>
    </message>
    <message>
        <source>开始</source>
        <translation>Start</translation>
    </message>
    <message>
        <source>继续</source>
        <translation>Go on</translation>
    </message>
    <message>
        <source>重置</source>
        <translation>Reset</translation>
    </message>
    <message>
        <source>任务选择:</source>
        <translation>Task:</translation>
    </message>
    <message>
        <source>V4驱动</source>
        <translation>V4 Driver</translation>
    </message>
    <message>
        <source>V3驱动</source>
        <translation>V3 Driver</translation>
    </message>
    <message>
        <source>编码器sn码</source>
        <translation>Encoder SN</translation>
    </message>
    <message>
        <source>升级压测</source>
        <translation>Upgrade Stress Test</translation>
    </message>
    <message>
        <source>编码器升级压测</source>
        <translation>Encoder Upgrade Stress Test</translation>
    </message>
    <message>
        <source>自动调试</source>
        <translation>Auto Debug</translation>
    </message>
    <message>
        <source>一键电角度</source>
        <translation>Auto Angle</translation>
    </message>
    <message>
        <source>读取ID</source>
        <translation>Read ID</translation>
    </message>
    <message>
        <source>设置ID</source>
        <translation>Set ID</translation>
    </message>
    <message>
        <source>打开串口</source>
        <translation>Open Port</translation>
    </message>
    <message>
        <source>关闭串口</source>
        <translation>Close Port</translation>
    </message>
    <message>
        <source>清除数据</source>
        <translation>Clear Data</translation>
    </message>
    <message>
        <source>退出</source>
        <translation>Exit</translation>
    </message>
    <message>
        <source>刷新串口</source>
        <translation>Refresh Ports</translation>
    </message>
    <message>
        <source>FDCAN</source>
        <translation>FDCAN</translation>
    </message>
    <message>
        <source>开始捕获</source>
        <translation>Start Capture</translation>
    </message>
    <message>
        <source>自定义</source>
        <translation>Customize</translation>
    </message>
    <message>
        <source>波特率</source>
        <translation>Baud Rate</translation>
    </message>
    <message>
        <source>数据域波特率</source>
        <translation>Data Field Baud Rate</translation>
    </message>
    <message>
        <source>关闭设备</source>
        <translation>Close Device</translation>
    </message>
    <message>
        <source>电机波特率未识别</source>
        <translation>Motor baud unknown</translation>
    </message>
    <message>
        <source>查找到最新电机固件！
特殊固件请忽略！</source>
        <translation>Newer motor firmware found!
Ignore it for special firmware!</translation>
    </message>
    <message>
        <source>点击查看电机固件是否有更新</source>
        <translation>Click to check for motor firmware updates</translation>
    </message>
    <message>
        <source>电机波特率</source>
        <translation>Motor baud rate</translation>
    </message>
    <message>
        <source>发送: </source>
        <translation>Sent: </translation>
    </message>
    <message>
        <source> 条</source>
        <translation> items</translation>
    </message>
    <message>
        <source>接收: </source>
        <translation>Received: </translation>
    </message>
    <message>
        <source>丢弃: </source>
        <translation>Dropped: </translation>
    </message>
    <message>
        <source>窗口来不及处理而丢弃的接收帧</source>
        <translation>Received frames dropped because the window could not keep up</translation>
    </message>
    <message>
        <source>清空计数</source>
        <translation>Clear Count</translation>
    </message>
    <message>
        <source>串口发送队列</source>
        <translation>COM Sending Queue</translation>
    </message>
    <message>
        <source>CAN发送队列</source>
        <translation>CAN Transmit Queue</translation>
    </message>
    <message>
        <source>总线占用率实时曲线</source>
        <translation>Real-time Bus Occupancy Curve</translation>
    </message>
    <message>
        <source>选择导出列</source>
        <translation>Select Columns to Export</translation>
    </message>
    <message>
        <source>确认</source>
        <translation>Confirm</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>周期位置</source>
        <translation>Cycle-Pos</translation>
    </message>
    <message>
        <source>周期速度</source>
        <translation>Cycle-Vel</translation>
    </message>
    <message>
        <source>周期扭矩</source>
        <translation>Cycle-Tor</translation>
    </message>
    <message>
        <source>暂停</source>
        <translation>Pause</translation>
    </message>
    <message>
        <source>显示</source>
        <translation>Receive</translation>
    </message>
    <message>
        <source>大端</source>
        <translation>BigEndian</translation>
    </message>
    <message>
        <source>小端</source>
        <translation>SmallEndian</translation>
    </message>
    <message>
        <source>通过串口上电打印信息或读取参数获取</source>
        <translation>Obtained via serial power-on log information or parameter reading</translation>
    </message>
    <message>
        <source>接收成功</source>
        <translation>Rx Succ.</translation>
    </message>
    <message>
        <source>接收失败</source>
        <translation>Rx Fail</translation>
    </message>
    <message>
        <source>发送成功</source>
        <translation>Tx Succ.</translation>
    </message>
    <message>
        <source>发送失败</source>
        <translation>Tx Fail</translation>
    </message>
    <message>
        <source>Type</source>
        <translation>Type</translation>
    </message>
    <message>
        <source>HEX</source>
        <translation>HEX</translation>
    </message>
    <message>
        <source>RPDO</source>
        <translation>RPDO</translation>
    </message>
    <message>
        <source>TPDO</source>
        <translation>TPDO</translation>
    </message>
    <message>
        <source>双编码器</source>
        <translation>Dual encoder</translation>
    </message>
    <message>
        <source>单编码器</source>
        <translation>Single encoder</translation>
    </message>
    <message>
        <source>发送: 0 条</source>
        <translation>Sent: 0 items</translation>
    </message>
    <message>
        <source>接收: 0 条</source>
        <translation>Received: 0 items</translation>
    </message>
    <message>
        <source>0 条</source>
        <translation>0 items</translation>
    </message>
    <message>
        <source>输出轴编码器</source>
        <translation>secondaryEncdr</translation>
    </message>
    <message>
        <source>确认操作</source>
        <translation>Confirm Operation</translation>
    </message>
    <message>
        <source>请输入：</source>
        <translation>Please enter:</translation>
    </message>
    <message>
        <source>验证码错误，请重新输入</source>
        <translation>Wrong verification code, please enter it again</translation>
    </message>
    <message>
        <source>提示</source>
        <translation>Notice</translation>
    </message>
    <message>
        <source>请打开设备</source>
        <translation>Please open the device</translation>
    </message>
    <message>
        <source>错误</source>
        <translation>Error</translation>
    </message>
    <message>
        <source>打开设备时出现错误</source>
        <translation>An error occurred while opening the device</translation>
    </message>
    <message>
        <source>数据接收错误</source>
        <translation>Data reception error</translation>
    </message>
    <message>
        <source>canid不能为空</source>
        <translation>CAN ID must not be empty</translation>
    </message>
    <message>
        <source>参数不能为空</source>
        <translation>Parameters must not be empty</translation>
    </message>
    <message>
        <source>设备无应答，请重新校准！！</source>
        <translation>The device does not answer, please calibrate again!!</translation>
    </message>
    <message>
        <source>数据传输错误！</source>
        <translation>Data transmission error!</translation>
    </message>
    <message>
        <source>写参数成功</source>
        <translation>Parameters written</translation>
    </message>
    <message>
        <source>请配置FDCAN并打开设备后重试！</source>
        <translation>Please configure FDCAN, open the device and try again!</translation>
    </message>
    <message>
        <source>未选择固件文件！</source>
        <translation>No firmware file selected!</translation>
    </message>
    <message>
        <source>请打开fdcan设备</source>
        <translation>Please open the fdcan device</translation>
    </message>
    <message>
        <source>固件升级失败！</source>
        <translation>Firmware upgrade failed!</translation>
    </message>
    <message>
        <source>校准成功！</source>
        <translation>Calibration succeeded!</translation>
    </message>
    <message>
        <source>新老校准判别失败！</source>
        <translation>Could not tell the new calibration from the old one!</translation>
    </message>
    <message>
        <source>补偿表接收失败！</source>
        <translation>Failed to receive the compensation table!</translation>
    </message>
    <message>
        <source>波特率配置成功</source>
        <translation>Baud rate configured</translation>
    </message>
    <message>
        <source>波特率配置失败</source>
        <translation>Baud rate configuration failed</translation>
    </message>
    <message>
        <source>请更新FDCAN模块到最新固件(单路更新至1004及以上)！</source>
        <translation>Please update the FDCAN module to the latest firmware (single channel: 1004 or later)!</translation>
    </message>
    <message>
        <source>    _refer     _real     
</source>
        <translation>    _refer     _real     
</translation>
    </message>
    <message>
        <source>    _refer     _real     _err     _raw   _count 
</source>
        <translation>    _refer     _real     _err     _raw   _count 
</translation>
    </message>
    <message>
        <source>扫描设备失败: </source>
        <translation>Device scan failed: </translation>
    </message>
    <message>
        <source>总线上 ID：0x%1 不存在，
总线上设备数量为 %2，ID：%3</source>
        <translation>ID 0x%1 is not on the bus,
devices on the bus: %2, IDs: %3</translation>
    </message>
    <message>
        <source>读参数失败: </source>
        <translation>Failed to read parameters: </translation>
    </message>
    <message>
        <source>CAN 读参数失败: </source>
        <translation>CAN parameter read failed: </translation>
    </message>
    <message>
        <source>参数无效: </source>
        <translation>Invalid parameter: </translation>
    </message>
    <message>
        <source>参数同步进行中，请稍候</source>
        <translation>Parameter sync in progress, please wait</translation>
    </message>
    <message>
        <source>参数同步启动失败</source>
        <translation>Parameter sync could not start</translation>
    </message>
    <message>
        <source>参数同步失败 [</source>
        <translation>Parameter sync failed [</translation>
    </message>
    <message>
        <source>]: </source>
        <translation>]: </translation>
    </message>
    <message>
        <source>参数同步完成：写入成功，回读比对通过</source>
        <translation>Parameter sync done: written, read-back check passed</translation>
    </message>
    <message>
        <source>参数同步完成：写入成功（未回读校验）</source>
        <translation>Parameter sync done: written (no read-back check)</translation>
    </message>
    <message>
        <source>检测到设备当前参数与上次读参结果不一致（可能已更换电机或存在参数导入行为）
可能覆盖设备上的参数！是否确认执行？</source>
        <translation>The drive's parameters differ from the last read (the motor may have been replaced or parameters imported)
The drive's parameters may be overwritten! Go ahead?</translation>
    </message>
    <message>
        <source>参数同步续跑失败</source>
        <translation>Parameter sync could not resume</translation>
    </message>
    <message>
        <source>已取消写入（写入基线参数与设备不一致）</source>
        <translation>Write cancelled (the drive no longer matches the last read)</translation>
    </message>
    <message>
        <source>参数已写入（写步骤成功），但回读校验未通过：</source>
        <translation>Parameters written (write step passed), but the read-back check failed: </translation>
    </message>
    <message>
        <source>。设备可能需要更长响应时间，请稍后手动读参数确认实际生效值。</source>
        <translation>. The drive may need more time to respond; read the parameters again later to see the values in effect.</translation>
    </message>
    <message>
        <source>
详情: </source>
        <translation>
Details: </translation>
    </message>
    <message>
        <source>写参数失败: </source>
        <translation>Failed to write parameters: </translation>
    </message>
    <message>
        <source>CAN 写参数成功</source>
        <translation>CAN parameters written</translation>
    </message>
    <message>
        <source>CAN 写参数失败: </source>
        <translation>CAN parameter write failed: </translation>
    </message>
    <message>
        <source>序号</source>
        <translation>No.</translation>
    </message>
    <message>
        <source>时间戳</source>
        <translation>Timestamp</translation>
    </message>
    <message>
        <source>CAN类型</source>
        <translation>CAN Type</translation>
    </message>
    <message>
        <source>ID</source>
        <translation>ID</translation>
    </message>
    <message>
        <source>数据内容</source>
        <translation>Data</translation>
    </message>
    <message>
        <source>复制内容</source>
        <translation>Copy</translation>
    </message>
    <message>
        <source>解析错误</source>
        <translation>Parse Error</translation>
    </message>
    <message>
        <source>无效的十六进制字符: </source>
        <translation>Invalid hexadecimal characters: </translation>
    </message>
    <message>
        <source>id递增配置</source>
        <translation>ID Increment</translation>
    </message>
    <message>
        <source>步距</source>
        <translation>Step</translation>
    </message>
    <message>
        <source>停止ID</source>
        <translation>Stop ID</translation>
    </message>
    <message>
        <source>步距不能大于%1</source>
        <translation>The step cannot be larger than %1</translation>
    </message>
    <message>
        <source>警告</source>
        <translation>Warning</translation>
    </message>
    <message>
        <source>控制报文</source>
        <translation>Control Frame</translation>
    </message>
    <message>
        <source>电流</source>
        <translation>Current</translation>
    </message>
    <message>
        <source>数值无效: </source>
        <translation>Not a number: </translation>
    </message>
    <message>
        <source>数值无效，未发送: </source>
        <translation>Not a number, nothing sent: </translation>
    </message>
    <message>
        <source>调试发送启动失败</source>
        <translation>Debug sending could not start</translation>
    </message>
    <message>
        <source>调试发送失败: </source>
        <translation>Debug sending failed: </translation>
    </message>
    <message>
        <source>控制模式已改变，请停止后重新发送</source>
        <translation>The control mode has changed: stop, then send again</translation>
    </message>
    <message>
        <source>电机出厂时已经完成此项，
非必要无需重复操作！
严禁带载操作！是否确认执行？</source>
        <translation>This was done at the factory;
repeat it only when needed!
Never run it under load! Go ahead?</translation>
    </message>
    <message>
        <source>校准测试正在进行，请稍候</source>
        <translation>A calibration test is running, please wait</translation>
    </message>
    <message>
        <source>特殊电机选择</source>
        <translation>Special motor</translation>
    </message>
    <message>
        <source>常规电机</source>
        <translation>Regular motor</translation>
    </message>
    <message>
        <source>Kite轮毂电机</source>
        <translation>Kite hub motor</translation>
    </message>
    <message>
        <source>Tern电机</source>
        <translation>Tern motor</translation>
    </message>
    <message>
        <source>Wren电机</source>
        <translation>Wren motor</translation>
    </message>
    <message>
        <source>待校准极对数为</source>
        <translation>Pole pairs to calibrate: </translation>
    </message>
    <message>
        <source>电机侧校准完成</source>
        <translation>Motor-side calibration done</translation>
    </message>
    <message>
        <source>电机侧校准失败: </source>
        <translation>Motor-side calibration failed: </translation>
    </message>
    <message>
        <source>校准补偿表(电机侧)</source>
        <translation>Compensation table (motor side)</translation>
    </message>
    <message>
        <source>输出轴校准完成</source>
        <translation>Output-shaft calibration done</translation>
    </message>
    <message>
        <source>输出轴校准失败: </source>
        <translation>Output-shaft calibration failed: </translation>
    </message>
    <message>
        <source>输出编码器校准完毕！</source>
        <translation>Output encoder calibration finished!</translation>
    </message>
    <message>
        <source>校准补偿表(输出轴)</source>
        <translation>Compensation table (output shaft)</translation>
    </message>
    <message>
        <source>Tern校准完成</source>
        <translation>Tern calibration done</translation>
    </message>
    <message>
        <source>Tern校准失败: </source>
        <translation>Tern calibration failed: </translation>
    </message>
    <message>
        <source>Wren序列校准完成</source>
        <translation>Wren sequence calibration done</translation>
    </message>
    <message>
        <source>Wren序列校准失败: </source>
        <translation>Wren sequence calibration failed: </translation>
    </message>
    <message>
        <source>校准结果</source>
        <translation>Calibration result</translation>
    </message>
    <message>
        <source>原始数据</source>
        <translation>Raw data</translation>
    </message>
    <message>
        <source>补偿数据</source>
        <translation>Compensation</translation>
    </message>
    <message>
        <source>脉动数据</source>
        <translation>Ripple</translation>
    </message>
    <message>
        <source>补偿效益</source>
        <translation>Compensation effect</translation>
    </message>
    <message>
        <source>校准数据

</source>
        <translation>Calibration data

</translation>
    </message>
    <message>
        <source>输出轴校准成功！</source>
        <translation>Output-shaft calibration passed!</translation>
    </message>
    <message>
        <source>编码器测试数据不足: </source>
        <translation>Too few encoder test samples: </translation>
    </message>
    <message>
        <source>输出轴编码器校准失败！请重新校准！！
</source>
        <translation>Output-shaft encoder calibration failed! Calibrate again!!
</translation>
    </message>
    <message>
        <source>请先读取参数！</source>
        <translation>Please read the parameters first!</translation>
    </message>
    <message>
        <source>选择文本文件</source>
        <translation>Select a text file</translation>
    </message>
    <message>
        <source>文本文件 (*.txt)</source>
        <translation>Text files (*.txt)</translation>
    </message>
    <message>
        <source>无法打开文件</source>
        <translation>Cannot open the file</translation>
    </message>
    <message>
        <source>写入文件失败: </source>
        <translation>Writing the file failed: </translation>
    </message>
    <message>
        <source>参数文件缺少版本行，无法导入！</source>
        <translation>The parameter file has no version line and cannot be imported!</translation>
    </message>
    <message>
        <source>参数版本不匹配（文件: %1，设备: %2），无法导入！</source>
        <translation>Parameter version mismatch (file: %1, device: %2); cannot import!</translation>
    </message>
    <message>
        <source>参数文件第%1行无效：%2</source>
        <translation>Invalid line %1 in the parameter file: %2</translation>
    </message>
    <message>
        <source>参数文件过大（%1 字节，上限 %2 字节），无法导入！</source>
        <translation>The parameter file is too large (%1 bytes, at most %2 bytes) and cannot be imported!</translation>
    </message>
    <message>
        <source>参数文件是 UTF-16 编码，无法导入！请以 UTF-8 编码保存后再导入。</source>
        <translation>The parameter file is UTF-16 encoded and cannot be imported! Save it as UTF-8 and import it again.</translation>
    </message>
    <message>
        <source>是否确认将总线上所有设备的&lt;CAN ID,MASTER ID&gt;更改为：</source>
        <translation>Change &lt;CAN ID,MASTER ID&gt; of every device on the bus to: </translation>
    </message>
    <message>
        <source>SDO 读失败: </source>
        <translation>SDO read failed: </translation>
    </message>
    <message>
        <source>SDO 写成功</source>
        <translation>SDO written</translation>
    </message>
    <message>
        <source>SDO 写失败: </source>
        <translation>SDO write failed: </translation>
    </message>
    <message>
        <source>NMT 状态设置失败: </source>
        <translation>NMT state command failed: </translation>
    </message>
    <message>
        <source>PDO 操作失败: </source>
        <translation>PDO operation failed: </translation>
    </message>
    <message>
        <source>CANOpen 读参数失败: </source>
        <translation>CANOpen parameter read failed: </translation>
    </message>
    <message>
        <source>CANOpen 写参数成功</source>
        <translation>CANOpen parameters written</translation>
    </message>
    <message>
        <source>CANOpen 写参数失败: </source>
        <translation>CANOpen parameter write failed: </translation>
    </message>
    <message>
        <source>请先选择文件</source>
        <translation>Choose a file first</translation>
    </message>
    <message>
        <source>电机未使能</source>
        <translation>Motor disabled</translation>
    </message>
    <message>
        <source>电机已使能</source>
        <translation>Motor enabled</translation>
    </message>
    <message>
        <source>电机侧编码器未识别</source>
        <translation>Motor-side encoder not detected</translation>
    </message>
    <message>
        <source>输出轴编码器未识别</source>
        <translation>Output-shaft encoder not detected</translation>
    </message>
    <message>
        <source>读取编码器错误</source>
        <translation>Encoder read error</translation>
    </message>
    <message>
        <source>电机供电超压</source>
        <translation>Supply overvoltage</translation>
    </message>
    <message>
        <source>电机供电欠压</source>
        <translation>Supply undervoltage</translation>
    </message>
    <message>
        <source>电机过流错误</source>
        <translation>Motor overcurrent</translation>
    </message>
    <message>
        <source>驱动过温错误</source>
        <translation>Driver overtemperature</translation>
    </message>
    <message>
        <source>电机过温错误</source>
        <translation>Motor overtemperature</translation>
    </message>
    <message>
        <source>通讯丢失错误</source>
        <translation>Communication lost</translation>
    </message>
    <message>
        <source>电机过载错误</source>
        <translation>Motor overload</translation>
    </message>
    <message>
        <source>错误类型</source>
        <translation>Error type</translation>
    </message>
    <message>
        <source>质量分析：设备无应答</source>
        <translation>Quality analysis: the device does not answer</translation>
    </message>
    <message>
        <source>力矩</source>
        <translation>Torque</translation>
    </message>
    <message>
        <source>参数校验</source>
        <translation>Parameter Check</translation>
    </message>
    <message>
        <source>固件型号不匹配</source>
        <translation>Firmware model mismatch</translation>
    </message>
    <message>
        <source>固件版本不匹配</source>
        <translation>Firmware version mismatch</translation>
    </message>
    <message>
        <source>该型号电机没有输出轴！</source>
        <translation>This motor model has no output shaft!</translation>
    </message>
    <message>
        <source>指标名称</source>
        <translation>Metric</translation>
    </message>
    <message>
        <source>原始数据(HEX)</source>
        <translation>Raw Data (HEX)</translation>
    </message>
    <message>
        <source>格式化</source>
        <translation>Formatted</translation>
    </message>
    <message>
        <source>正常</source>
        <translation>Normal</translation>
    </message>
    <message>
        <source>自动化结果展示</source>
        <translation>Automation Results</translation>
    </message>
    <message>
        <source>值为空</source>
        <translation>The value is empty</translation>
    </message>
    <message>
        <source>第%1行: %2</source>
        <translation>Line %1: %2</translation>
    </message>
    <message>
        <source>一键停止</source>
        <translation>Stop</translation>
    </message>
    <message>
        <source>升级未启动(提示码%1)</source>
        <translation>Upgrade not started (message %1)</translation>
    </message>
    <message>
        <source>发送X后设备无输出</source>
        <translation>No output from the device after X</translation>
    </message>
    <message>
        <source>固件升级失败</source>
        <translation>Firmware upgrade failed</translation>
    </message>
    <message>
        <source>已停止</source>
        <translation>Stopped</translation>
    </message>
    <message>
        <source>已有自动任务在运行，请先停止</source>
        <translation>An automatic run is active; stop it first</translation>
    </message>
    <message>
        <source>平均扭矩</source>
        <translation>Mean torque</translation>
    </message>
    <message>
        <source>扭矩峰值</source>
        <translation>Torque peaks</translation>
    </message>
    <message>
        <source>扭矩峰峰值</source>
        <translation>Torque peak-to-peak</translation>
    </message>
    <message>
        <source>标准差</source>
        <translation>Standard deviation</translation>
    </message>
    <message>
        <source>校准失败: </source>
        <translation>Calibration failed: </translation>
    </message>
    <message>
        <source>校准未启动</source>
        <translation>Calibration not started</translation>
    </message>
    <message>
        <source>温度峰值</source>
        <translation>Temperature peaks</translation>
    </message>
    <message>
        <source>等待升级结果超时</source>
        <translation>No upgrade result in time</translation>
    </message>
    <message>
        <source>等待校准结果超时</source>
        <translation>No calibration result in time</translation>
    </message>
    <message>
        <source>等待设备输出超时</source>
        <translation>No device output in time</translation>
    </message>
    <message>
        <source>规则文件有误，未加载：</source>
        <translation>The rule file has errors and was not loaded:</translation>
    </message>
    <message>
        <source>设备已断开</source>
        <translation>The device is disconnected</translation>
    </message>
    <message>
        <source>设备输出不停止</source>
        <translation>The device output does not stop</translation>
    </message>
    <message>
        <source>调试参数校验</source>
        <translation>Debug Parameter Check</translation>
    </message>
    <message>
        <source>速度峰值</source>
        <translation>Velocity peaks</translation>
    </message>
    <message>
        <source>未知的名称 "%1"</source>
        <translation>Unknown name "%1"</translation>
    </message>
    <message>
        <source>"%1" 不是非负整数</source>
        <translation>"%1" is not a whole number of 0 or more</translation>
    </message>
    <message>
        <source>"%1" 不是开关值(0或1)</source>
        <translation>"%1" is not a switch value (0 or 1)</translation>
    </message>
    <message>
        <source>"%1" 不是有效数字</source>
        <translation>"%1" is not a valid number</translation>
    </message>
    <message>
        <source>每行应为 "名称: 值"，且只有一个冒号</source>
        <translation>Each line must be "name: value" with exactly one colon</translation>
    </message>
    <message>
        <source>范围应为 "最小值 ~ 最大值"</source>
        <translation>A range must be "minimum ~ maximum"</translation>
    </message>
    <message>
        <source>"%1" 是范围，应写为 "最小值 ~ 最大值"</source>
        <translation>"%1" is a range; write it as "minimum ~ maximum"</translation>
    </message>
    <message>
        <source>"%1" 不能取值 "%2"</source>
        <translation>"%1" cannot take the value "%2"</translation>
    </message>
    <message>
        <source>"%1" 的最小值 %2 大于最大值 %3</source>
        <translation>"%1": the minimum %2 is above the maximum %3</translation>
    </message>
    <message>
        <source>另有 %1 行未列出</source>
        <translation>%1 more lines not listed</translation>
    </message>
    <message>
        <source>规则文件过大（%1 字节，上限 %2 字节），未加载</source>
        <translation>The rule file is too large (%1 bytes, at most %2 bytes) and was not loaded</translation>
    </message>
    <message>
        <source>固件选择</source>
        <translation>Select</translation>
    </message>
    <message>
        <source>固件文件(*.bin)</source>
        <translation>Firmware files (*.bin)</translation>
    </message>
    <message>
        <source>固件文件过大: </source>
        <translation>Firmware file too large: </translation>
    </message>
    <message>
        <source>固件文件为空: </source>
        <translation>The firmware file is empty: </translation>
    </message>
    <message>
        <source>无法打开固件文件: </source>
        <translation>Cannot open the firmware file: </translation>
    </message>
    <message>
        <source>固件升级完成</source>
        <translation>Firmware upgrade completed</translation>
    </message>
    <message>
        <source>固件升级失败: </source>
        <translation>Firmware upgrade failed: </translation>
    </message>
    <message>
        <source>读版本失败: </source>
        <translation>Version read failed: </translation>
    </message>
    <message>
        <source>CAN 读版本失败: </source>
        <translation>CAN version read failed: </translation>
    </message>
    <message>
        <source>firmware task flow start failed</source>
        <translation>firmware task flow start failed</translation>
    </message>
    <message>
        <source>固件仓库忙，请稍后重试</source>
        <translation>Firmware repository busy, please try again later</translation>
    </message>
    <message>
        <source>固件仓库(双击左键自动拉取固件)</source>
        <translation>Firmware Repository (double-click to fetch firmware)</translation>
    </message>
    <message>
        <source>选择错误</source>
        <translation>Selection Error</translation>
    </message>
    <message>
        <source>请至少选择一列进行导出！</source>
        <translation>Please select at least one column to export!</translation>
    </message>
    <message>
        <source>CSV文件 (*.csv)</source>
        <translation>CSV Files (*.csv)</translation>
    </message>
    <message>
        <source>导出失败</source>
        <translation>Export Failed</translation>
    </message>
    <message>
        <source>无法打开文件: %1</source>
        <translation>Cannot open file: %1</translation>
    </message>
    <message>
        <source>写入文件失败: %1
%2</source>
        <translation>Failed to write file: %1
%2</translation>
    </message>
    <message>
        <source>导出成功</source>
        <translation>Export Succeeded</translation>
    </message>
    <message>
        <source>数据已成功导出到: %1</source>
        <translation>Data exported to: %1</translation>
    </message>
    <message>
        <source>导入失败</source>
        <translation>Import Failed</translation>
    </message>
    <message>
        <source>导入警告</source>
        <translation>Import Warning</translation>
    </message>
</context>
<context>
    <name>SequenceCalDialog</name>
    <message>
        <source>JZWren 校准结果</source>
        <translation>JZWren Calibration Result</translation>
    </message>
    <message>
        <source>角度波形</source>
        <translation>Angle Waveform</translation>
    </message>
    <message>
        <source>参考角度</source>
        <translation>Reference Angle</translation>
    </message>
    <message>
        <source>反馈角度</source>
        <translation>Feedback Angle</translation>
    </message>
    <message>
        <source>编码器 Raw (12bit)</source>
        <translation>Encoder Raw (12bit)</translation>
    </message>
    <message>
        <source>角度误差</source>
        <translation>Angle Error</translation>
    </message>
    <message>
        <source>误差</source>
        <translation>Error</translation>
    </message>
    <message>
        <source>U / V / W 霍尔 ADC</source>
        <translation>U / V / W Hall ADC</translation>
    </message>
    <message>
        <source>霍尔角度 (LUT 前)</source>
        <translation>Hall Angle (before LUT)</translation>
    </message>
    <message>
        <source>霍尔角度 (LUT 后)</source>
        <translation>Hall Angle (after LUT)</translation>
    </message>
    <message>
        <source>低速标定误差</source>
        <translation>Low-speed Calibration Error</translation>
    </message>
    <message>
        <source>误差 (LUT 前)</source>
        <translation>Error (before LUT)</translation>
    </message>
    <message>
        <source>误差 (LUT 后)</source>
        <translation>Error (after LUT)</translation>
    </message>
    <message>
        <source>LUT 补偿表 (256点)</source>
        <translation>LUT Compensation Table (256 points)</translation>
    </message>
    <message>
        <source>LUT 补偿表 (512点)</source>
        <translation>LUT Compensation Table (512 points)</translation>
    </message>
    <message>
        <source>===== 电机侧校准 =====
</source>
        <translation>===== Motor-side Calibration =====
</translation>
    </message>
    <message>
        <source>===== 输出轴校准 =====
</source>
        <translation>===== Output-shaft Calibration =====
</translation>
    </message>
</context>
<context>
    <name>SpectrumTableDialog</name>
    <message>
        <source>指标名称</source>
        <translation>Metric</translation>
    </message>
    <message>
        <source>指标数值</source>
        <translation>Value</translation>
    </message>
    <message>
        <source>指标范围</source>
        <translation>Range</translation>
    </message>
    <message>
        <source>状态</source>
        <translation>Status</translation>
    </message>
    <message>
        <source>24Hz幅值</source>
        <translation>24Hz Amplitude</translation>
    </message>
    <message>
        <source>28Hz幅值</source>
        <translation>28Hz Amplitude</translation>
    </message>
    <message>
        <source>正常</source>
        <translation>Normal</translation>
    </message>
    <message>
        <source>异常</source>
        <translation>Abnormal</translation>
    </message>
</context>
<context>
    <name>TaskManager</name>
    <message>
        <source>无法启动 %1：%2 正在运行，请先停止后再试。</source>
        <translation>Cannot start %1: %2 is running. Please stop it first.</translation>
    </message>
    <message>
        <source>%1 已在运行中，请等待完成。</source>
        <translation>%1 is already running. Please wait for completion.</translation>
    </message>
</context>
<context>
    <name>Ui_ConnectGroupBox</name>
    <message>
        <source>FDCAN配置</source>
        <translation>FDCAN Configuration</translation>
    </message>
    <message>
        <source>设备端口</source>
        <translation>Device Port</translation>
    </message>
    <message>
        <source>工作模式</source>
        <translation>Working Mode</translation>
    </message>
    <message>
        <source>仲裁域波特率</source>
        <translation>Arbitration Baud Rate</translation>
    </message>
    <message>
        <source>数据域波特率</source>
        <translation>Data Field Baud Rate</translation>
    </message>
    <message>
        <source>采样点</source>
        <translation>Sampling Point</translation>
    </message>
    <message>
        <source>固件更新</source>
        <translation>Firmware Update</translation>
    </message>
    <message>
        <source>恢复出厂</source>
        <translation>Factory Reset</translation>
    </message>
    <message>
        <source>保存配置</source>
        <translation>Save Config</translation>
    </message>
    <message>
        <source>刷新设备</source>
        <translation>Refresh</translation>
    </message>
    <message>
        <source>更新配置</source>
        <translation>Update Config</translation>
    </message>
</context>
<context>
    <name>customBaudDialog</name>
    <message>
        <source>自定义波特率配置</source>
        <translation>Custom Baud Rate Configuration</translation>
    </message>
    <message>
        <source>时钟频率(MHz):</source>
        <translation>Clock Frequency(MHz):</translation>
    </message>
    <message>
        <source>仲裁域波特率(Kbps)</source>
        <translation>Arbitration Baud Rate(Kbps)</translation>
    </message>
    <message>
        <source>波特率:</source>
        <translation>Baud Rate:</translation>
    </message>
    <message>
        <source>Kpbs</source>
        <translation>Kbps</translation>
    </message>
    <message>
        <source>分频系数:</source>
        <translation>Division Factor:</translation>
    </message>
    <message>
        <source>同步跳变宽度:</source>
        <translation>Sync Jump Width:</translation>
    </message>
    <message>
        <source>采样点:</source>
        <translation>Sampling Point:</translation>
    </message>
    <message>
        <source>数据域波特率(Kbps)</source>
        <translation>Data Field Baud Rate(Kbps)</translation>
    </message>
    <message>
        <source>清除</source>
        <translation>Clear</translation>
    </message>
    <message>
        <source>自动计算参数</source>
        <translation>AutoCalParam</translation>
    </message>
    <message>
        <source>配置</source>
        <translation>Config</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
</context>
<context>
    <name>uartDataListSendWidget</name>
    <message>
        <source>发送队列</source>
        <translation>Tx Queue</translation>
    </message>
    <message>
        <source>turn: 0/1</source>
        <translation>turn: 0/1</translation>
    </message>
    <message>
        <source>Form</source>
        <translation>Form</translation>
    </message>
</context>
<context>
    <name>CanCsv</name>
    <message>
        <source>少于9个字段</source>
        <translation>fewer than 9 fields</translation>
    </message>
    <message>
        <source>ID不是十六进制数: %1</source>
        <translation>identifier is not hexadecimal: %1</translation>
    </message>
    <message>
        <source>ID超过29位: %1</source>
        <translation>identifier above 29 bits: %1</translation>
    </message>
    <message>
        <source>数据长度不是CAN或CAN-FD长度: %1</source>
        <translation>length is no CAN or CAN-FD length: %1</translation>
    </message>
    <message>
        <source>数据字节少于数据长度: %1 &lt; %2</source>
        <translation>fewer data bytes than the length: %1 &lt; %2</translation>
    </message>
    <message>
        <source>数据字节不是一个十六进制字节: %1</source>
        <translation>data byte is not one hex byte: %1</translation>
    </message>
    <message>
        <source>%1 行未导入:</source>
        <translation>%1 lines not imported:</translation>
    </message>
    <message>
        <source>第 %1 行: %2</source>
        <translation>Line %1: %2</translation>
    </message>
    <message>
        <source>另有 %1 行未列出</source>
        <translation>%1 more lines not listed</translation>
    </message>
</context>
</TS>
